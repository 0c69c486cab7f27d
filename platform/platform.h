// The whole interface between the game and the operating system.
//
// Each backend (sdl/, win32/, headless/) implements these functions; the one a
// program uses is chosen at link time. The pieces are separate libraries per
// backend (window, input, audio) so that a tool can, for example, draw through a
// real window while its input comes from a script.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Window and GL context (main thread only)

// Vertical sync of the window's buffer swaps.
enum class Vsync : std::uint8_t {
    driver,    // no request: whatever the graphics driver (or its control panel) does
    off,       // swap at once
    on,        // wait for the display's refresh
    adaptive,  // wait, but swap at once when a frame is late; on where the driver lacks it
};

// Opens a window whose client area is width x height pixels (the screen's own
// pixels, also on a high-DPI screen), centred on the screen, with a
// double-buffered OpenGL 4.4+ compatibility context made current and the
// swap interval vsync asks for. Returns false (and leaves whatever was created
// for platform_window_close) on any failure; a driver that cannot set the
// swap interval is said on stderr, not a failure.
bool platform_window_open(int width, int height, const char* title, Vsync vsync = Vsync::driver);

// Releases whatever platform_window_open created; safe on a half-built state.
void platform_window_close();

// Switches the window between its own size and the whole screen it is on
// (borderless, at the desktop's resolution in the screen's own pixels); the size change reaches
// on_resize through platform_pump_events. The fullscreen key (F11) also switches, inside
// platform_pump_events. Does nothing without a window.
void platform_window_set_fullscreen(bool fullscreen);

// Called by platform_pump_events for each change of the client area size.
using PlatformResizeFn = void (*)(int width, int height);

// Handles every pending window event. Returns true when the user asked to quit
// (Escape as a key or a character, the close button, the window destroyed).
// A fresh press of F11 switches full screen on or off.
// on_resize may be null.
bool platform_pump_events(PlatformResizeFn on_resize);

// Presents the back buffer.
void platform_swap();

// Refresh rate of the display the window is on, in frames a second; 0 when
// the system does not say.
int platform_display_refresh_hz();

// Address of a GL entry point by name, or null when the driver lacks it.
void* platform_gl_proc(const char* name);

// Keeps the screen saver and monitor power-off from starting while running.
void platform_inhibit_screensaver(bool inhibit);

// A modal message box (also echoed to stderr by backends that have a terminal).
void platform_message_box(const char* caption, const char* text);

// Exit status of a run ended because the display went away: not 0, since the
// game did not end as the user asked, and 1 as Xlib's own handler uses.
constexpr int PLATFORM_EXIT_DISPLAY_LOST = 1;

// Runs when the connection to the window system breaks for good (the X server
// died, the Wayland compositor went away), on whichever thread notices it: the
// main thread inside a window call or the backend's watch thread. It releases
// what needs no display (the sound stream) and returns; the backend then
// prints one line to stderr and ends the process with
// PLATFORM_EXIT_DISPLAY_LOST, within a second even if cleanup hangs.
using PlatformCleanupFn = void (*)();
void platform_on_display_lost(PlatformCleanupFn cleanup);

// ---------------------------------------------------------------------------
// Requests to end from outside the window (any thread may install)

// From now on SIGTERM, SIGHUP and SIGINT (each unless it was ignored when the
// program started, as under nohup) only set a flag; a second one of the same
// kind ends the program at once. Windows: the console's close, log-off and
// shut-down events and Ctrl+C.
void platform_catch_end_requests();

// True once such a request has arrived; the game then quits as if the close
// button had been pressed.
bool platform_end_requested();

// ---------------------------------------------------------------------------
// Input (main thread only)

enum class Key : std::uint8_t {
    F7,
    W,
    S,
    A,
    D,
    C,
    Digit1,
    Digit2,
    Shift,
    Ctrl,
    Space,
    Left,
    Right,
    Up,
    Down,
    MouseLeft,
    Count
};

// True while the key or button bound to the action is held.
bool platform_key_down(Key key);

// Binds an action to another physical key or button, by its code
// (platform/key_codes.h); until then each action has KEY_DEFAULT_CODES.
void platform_bind_key(Key key, int code);

// True when the game window is the foreground (focused) window.
bool platform_window_foreground();

// Mouse look: the cursor's offset in pixels from the client centre since the
// last re-centre, then re-centres. Returns false when the position cannot be
// read this frame (dx, dy are then untouched and nothing is re-centred).
bool platform_mouse_take_offset(int* dx, int* dy);

// Hides the cursor over the game window (called every frame while in front).
void platform_hide_cursor();

// Game controller buttons, one bit each in PadState::buttons (positions as on
// an Xbox pad: A at the bottom, Y at the top).
enum PadButton : std::uint16_t {
    PAD_A = 1u << 0,
    PAD_B = 1u << 1,
    PAD_X = 1u << 2,
    PAD_Y = 1u << 3,
    PAD_BACK = 1u << 4,
    PAD_START = 1u << 5,
    PAD_LEFT_STICK = 1u << 6,  // the stick pressed in
    PAD_RIGHT_STICK = 1u << 7,
    PAD_LEFT_SHOULDER = 1u << 8,
    PAD_RIGHT_SHOULDER = 1u << 9,
};
constexpr std::uint16_t PAD_BUTTON_MASK = (1u << 10) - 1u;

// A controller's state, as SDL's game-controller API gives it.
struct PadState {
    bool connected;
    std::int16_t left_x, left_y;  // -32768 ... 32767; x right, y down
    std::int16_t right_x, right_y;
    std::int16_t right_trigger;  // 0 ... 32767
    std::uint16_t buttons;       // PadButton bits
};

// The state of the first connected controller; a controller connected during
// play is picked up, one unplugged is let go. connected is false (and the
// rest zero) without one.
PadState platform_pad_read();

// ---------------------------------------------------------------------------
// Time

// Milliseconds since an arbitrary start; wraps modulo 2^32.
std::uint32_t platform_millis();

// Sleeps for at least the given number of milliseconds.
void platform_sleep_ms(std::uint32_t ms);

// Raises the calling thread to the highest scheduling priority the platform
// grants; silently does nothing when it is not allowed.
void platform_thread_priority_highest();

// ---------------------------------------------------------------------------
// Audio ring: a looping ring of 16-bit stereo frames at 44100 Hz that the
// device plays on its own, shaped after a DirectSound secondary buffer.

struct AudioRing;  // defined by the backend

enum class AudioStatus : std::uint8_t {
    ok,
    lost,    // the device lost the ring's memory; audio_ring_restore, then retry
    failed,  // any other failure
};

// Creates the ring (bytes must be a multiple of 4) and its device; window is
// the platform's handle of the window that owns the sound focus, may be null.
// Returns null when no usable device exists.
AudioRing* audio_ring_create(std::uint32_t bytes, void* window);

// Whether the sound system's own diagnostics (ALSA's lines about missing
// cards, say) reach stderr. Off by default, so a machine without a device
// sees only the program's own message; VAULTED_DEBUG_AUDIO=1 in the
// environment turns them on too. Call before audio_ring_create.
void audio_show_driver_messages(bool shown);

// Stops playback and releases the ring and its device.
void audio_ring_destroy(AudioRing* ring);

// Starts looping playback from the ring's start.
AudioStatus audio_ring_play(AudioRing* ring);

// Byte offset of the play cursor within the ring.
AudioStatus audio_ring_play_cursor(AudioRing* ring, std::uint32_t* cursor);

// Locks bytes starting at offset; a span that wraps comes back as two regions
// (the second is null/0 otherwise).
AudioStatus audio_ring_lock(AudioRing* ring, std::uint32_t offset, std::uint32_t bytes,
                            void** region1, std::uint32_t* bytes1, void** region2,
                            std::uint32_t* bytes2);

// Unlocks what audio_ring_lock returned.
AudioStatus audio_ring_unlock(AudioRing* ring, void* region1, std::uint32_t bytes1, void* region2,
                              std::uint32_t bytes2);

// Restores a lost ring's memory.
AudioStatus audio_ring_restore(AudioRing* ring);
