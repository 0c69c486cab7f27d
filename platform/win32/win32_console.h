// A console for a window program's text. The game is a GUI-subsystem program,
// so Windows opens no console for it (none flashes up when it is started from
// Explorer) and its standard streams lead nowhere unless the starter
// redirected them.
#pragma once

// Gives stdout and stderr the console of the process that started this one
// (a command prompt, PowerShell), when there is one and the stream does not
// already lead to a file or pipe. While attached, the console shows UTF-8 text
// (its code page is put back at exit). Never opens a console of its own.
// Returns true when a stream was pointed at the console.
bool win32_console_attach();
