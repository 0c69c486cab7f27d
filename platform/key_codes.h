// Names and codes of the physical keys and mouse buttons an action can be
// bound to. The code of a key is its Windows virtual-key code (letters and
// digits are their upper-case character codes), which every backend
// translates to its own: the Win32 backend uses it as it is.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>

#include "platform/platform.h"

struct KeyCodeName {
    const char* name;
    int code;
};

// The named keys besides the letters A ... Z, digits 0 ... 9 and F1 ... F12.
inline constexpr KeyCodeName KEY_CODE_NAMES[] = {
    {"MouseLeft", 0x01}, {"MouseRight", 0x02}, {"MouseMiddle", 0x04}, {"Backspace", 0x08},
    {"Tab", 0x09},       {"Enter", 0x0D},      {"Shift", 0x10},       {"Ctrl", 0x11},
    {"Alt", 0x12},       {"Space", 0x20},      {"Left", 0x25},        {"Up", 0x26},
    {"Right", 0x27},     {"Down", 0x28},
};

constexpr int KEY_CODE_F1 = 0x70;
constexpr int KEY_CODE_F12 = 0x7B;

// The key each action has unless rebound: the game's own controls.
inline constexpr int KEY_DEFAULT_CODES[] = {
    0x76 /* F7 */,
    'W',
    'S',
    'A',
    'D',
    'C',
    '1',
    '2',
    0x10 /* Shift */,
    0x11 /* Ctrl */,
    0x20 /* Space */,
    0x25 /* Left */,
    0x27 /* Right */,
    0x26 /* Up */,
    0x28 /* Down */,
    0x01 /* MouseLeft */,
};
static_assert(sizeof KEY_DEFAULT_CODES / sizeof KEY_DEFAULT_CODES[0] ==
              static_cast<int>(Key::Count));

// The bound code of each action, in the order of Key: what a backend keeps so
// that rebinding can replace a code.
using KeyBindings = std::array<int, static_cast<int>(Key::Count)>;

constexpr KeyBindings key_default_bindings() {
    KeyBindings b{};
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) b[i] = KEY_DEFAULT_CODES[i];
    return b;
}

namespace key_codes_detail {
inline bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}
}  // namespace key_codes_detail

// The code of a key name (letters, digits, F1 ... F12 or a name of the table,
// any case), or 0 when there is no such key.
inline int key_code_from_name(const char* name) {
    const char c = name[0];
    if (c != 0 && name[1] == 0) {
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    }
    if ((c == 'F' || c == 'f') && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (name[2] >= '0' && name[2] <= '9' && name[3] == 0) {
            n = n * 10 + (name[2] - '0');
        } else if (name[2] != 0) {
            return 0;
        }
        if (n >= 1 && n <= 12) return KEY_CODE_F1 + n - 1;
        return 0;
    }
    for (const KeyCodeName& k : KEY_CODE_NAMES) {
        if (key_codes_detail::same_name(k.name, name)) return k.code;
    }
    return 0;
}

// The name of a code, written into out (at least 12 bytes); false when the
// code is no key of the list.
inline bool key_code_name(int code, char* out) {
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        out[0] = static_cast<char>(code);
        out[1] = 0;
        return true;
    }
    if (code >= KEY_CODE_F1 && code <= KEY_CODE_F12) {
        const int n = code - KEY_CODE_F1 + 1;
        int i = 0;
        out[i++] = 'F';
        if (n >= 10) out[i++] = '1';
        out[i++] = static_cast<char>('0' + n % 10);
        out[i] = 0;
        return true;
    }
    for (const KeyCodeName& k : KEY_CODE_NAMES) {
        if (k.code == code) {
            int i = 0;
            for (; k.name[i]; ++i) out[i] = k.name[i];
            out[i] = 0;
            return true;
        }
    }
    return false;
}
