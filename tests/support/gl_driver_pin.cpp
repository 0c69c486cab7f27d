#include "tests/support/gl_driver_pin.h"

#include <dlfcn.h>
#include <link.h>

namespace {

int pin_one(dl_phdr_info* info, size_t, void* data) {
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        return 0;  // the program itself, or the vDSO
    }
    // RTLD_NOLOAD finds the library already mapped under that path and
    // RTLD_NODELETE marks it never to be unmapped. The extra reference is
    // deliberately never closed.
    if (dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) {
        ++*static_cast<int*>(data);
    }
    return 0;
}

}  // namespace

int gl_driver_pin() {
    int pinned = 0;
    dl_iterate_phdr(pin_one, &pinned);
    return pinned;
}
