// Entry point of the game on desktop backends; the command line is ignored.
#include "shell/shell.h"

int main() {
    return shell_run();
}
