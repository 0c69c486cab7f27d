// The player's input as a game frame reads it. Live, every read goes straight
// to the platform. While recording, each item is taken from the platform once
// per frame and kept, so the frame sees one consistent state that a demo can
// store. While replaying, every read is answered from a stored frame and the
// platform's live input is never asked.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// What one frame read.
struct FrameInput {
    std::uint16_t keys;     // bit k set: Key k was down (keys the frame did not read are up)
    bool foreground;        // the game window was in front
    bool mouse_read;        // the frame took a readable mouse offset
    std::int32_t mouse_dx;  // that offset in pixels (0 when not read)
    std::int32_t mouse_dy;
    PadState pad;  // the controller (connected false: none)
};

static_assert(static_cast<int>(Key::Count) <= 16, "FrameInput::keys holds one bit per key");

// Every bit a FrameInput's keys may have set.
constexpr std::uint16_t INPUT_KEY_MASK = (1u << static_cast<int>(Key::Count)) - 1u;

enum class InputMode : std::uint8_t { live, record, replay };

// Live at program start.
void input_set_mode(InputMode mode);

// Starts a frame. In replay mode the frame's reads are answered from
// *replayed (which must stay valid until the frame ends); in the other modes
// replayed is not used and may be null.
void input_begin_frame(const FrameInput* replayed);

// What the frame begun last has read so far (record and replay modes).
const FrameInput& input_frame_read();

// The reads of the game frame, in place of the platform's. A key counts as
// down also when the controller button (or the right trigger, for fire) that
// stands for it is held.
bool input_key_down(Key key);
// The controller as this frame sees it (read once a frame when recording).
PadState input_pad();
bool input_window_foreground();
// False when the cursor cannot be read this frame (dx, dy untouched).
bool input_mouse_take_offset(int* dx, int* dy);
