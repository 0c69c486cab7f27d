// A console for a window program's text. The game is a GUI-subsystem program,
// so Windows opens no console for it (none flashes up when it is started from
// Explorer) and its standard streams lead nowhere unless the starter
// redirected them.
#pragma once

// Gives stdout and stderr the console of the process that started this one
// (a command prompt, PowerShell), when there is one and the stream does not
// already lead to a file or pipe. Never opens a console of its own. The
// console shows the streams' UTF-8 text whatever its code page (a thread
// passes it on as UTF-16 until exit). Returns true when stdout or stderr
// shows on a console.
bool win32_console_attach();
