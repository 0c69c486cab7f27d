/* A stand-in for a GL driver that leaks: loaded by leak_check with dlopen,
   asked to leak one block, and unloaded again, as Mesa's driver is when the
   last display closes. */
#include <stdlib.h>

void* volatile leak_check_driver_sink;

void leak_check_driver_leak(void) {
    leak_check_driver_sink = realloc(NULL, 128);
    leak_check_driver_sink = NULL;
}
