// The Windows backend's controller reading, exposed for its tests.
#pragma once

#include <windows.h>
#include <xinput.h>

#include "platform/platform.h"

// One XInput controller's state as the game reads it: sticks with y pointing
// down, the right trigger scaled to 0..32767, the buttons as PadButton bits.
PadState win32_pad_from_xinput(const XINPUT_GAMEPAD& pad);
