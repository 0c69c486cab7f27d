// The synthesizer's fixed sizes that its callers build on: how many voices
// and channels it has, and the command stream it reads (MIDI-style messages
// with running status). Header-only, so the song reader and the tools can use
// them without linking the engine.
#pragma once

#include <cstdint>

constexpr int SYNTH_VOICES = 64;  // also the highest polyphony a patch may ask for
constexpr int SYNTH_CHANNELS = 16;

// One MidiBuffer: at most this many bytes, the end byte included; reading
// stops there even if the end byte is missing.
constexpr std::uint32_t SYNTH_COMMAND_BYTES = 4096;
constexpr std::uint8_t SYNTH_COMMAND_END = 0xFD;
