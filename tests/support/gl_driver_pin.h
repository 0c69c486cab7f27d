// Keeps every shared library loaded so far in memory until the process ends.
//
// Mesa unloads its driver when the last GL display closes. A leak made inside
// the driver is then reported by LeakSanitizer at exit against an "unknown
// module", which no suppression by library name can match. GL test programs
// call this once a context exists, so such reports keep naming the driver
// (and its own dependencies) and tests/lsan.supp can tell them from ours.
#pragma once

// Returns how many loaded libraries were pinned.
int gl_driver_pin();
