// The program's command line as UTF-8 arguments.
#pragma once

#include <string>
#include <vector>

// From the wide command line (GetCommandLineW, split as the C runtime
// splits it), so an argument holds any letter, whatever the code page the
// C runtime's own argv went through. The first is the program.
std::vector<std::string> win32_utf8_args();
