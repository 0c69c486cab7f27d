// Demo files: the input every frame of a game was handed, and the game state's hash
// at the end, so that a later run can play the same game again.
//
// Layout, all integers little-endian:
//   header   8 bytes  magic "VLTDEMO" followed by 0x1A
//            2 bytes  version (1, or DEMO_VERSION = 2)
//            2 bytes  zero
//            4 bytes  frame count (DEMO_UNFINISHED while the game still records)
//   controls (version 2) 8 bytes: look sensitivity (f32 bits), flags (u8:
//            1 = inverted look), 3 zero bytes
//   frames   version 1: 15 bytes each: elapsed ms (i32), keys (u16, one bit per
//            Key), flags (u8: 1 = foreground, 2 = mouse offset read), mouse
//            dx, dy (i32)
//            version 2: 27 bytes each: the same, flag 4 = controller
//            connected, then its left x, left y, right x, right y, right
//            trigger (i16 each) and buttons (u16); all zero without one
//   trailer  8 bytes  world_hash() after the last frame
// A version 1 demo was played with the default controls and no controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/controls.h"
#include "game/input.h"

constexpr std::uint16_t DEMO_VERSION = 2;
constexpr std::size_t DEMO_HEADER_BYTES = 16;
constexpr std::size_t DEMO_CONTROLS_BYTES = 8;  // version 2 on
constexpr std::size_t DEMO_V1_FRAME_BYTES = 15;
constexpr std::size_t DEMO_FRAME_BYTES = 27;
constexpr std::size_t DEMO_TRAILER_BYTES = 8;
// About 77 hours at 60 frames a second; the file is then 240 MiB.
constexpr std::uint32_t DEMO_MAX_FRAMES = 1u << 24;
// Frame count of a recording whose game never reached its end.
constexpr std::uint32_t DEMO_UNFINISHED = 0xFFFFFFFFu;

struct DemoFrame {
    std::int32_t elapsed;  // passed to intro_frame
    FrameInput input;      // the input that frame was handed
};

struct Demo {
    std::vector<DemoFrame> frames;
    std::uint64_t final_hash;
    std::uint16_t version = DEMO_VERSION;
    GameControls controls;  // the look the game was played with
};

// Bytes of a frame, and of everything before the frames, in a version.
std::size_t demo_frame_bytes(std::uint16_t version);
std::size_t demo_head_bytes(std::uint16_t version);

enum class DemoError : std::uint8_t {
    none,
    empty,
    short_header,
    foreign,
    bad_version,
    newer_version,
    unfinished,
    too_many_frames,
    no_frames,
    truncated_frame,
    truncated_hash,
    trailing_bytes,
    bad_frame_bits,  // unknown flags, or a mouse offset without the flag that it was taken
    time_backwards,
    bad_controls,  // a sensitivity out of range, unknown flags
};

// Why a file was refused, with the details parse found (frame numbers from 0).
struct DemoProblem {
    DemoError error;
    std::uint32_t frame;  // the frame concerned, or the claimed count
    std::uint64_t value;  // version, byte count or time, as the error needs
};

// A sentence for the user, e.g. "the file is truncated: it ends in frame 12 of 40".
std::string demo_problem_text(const DemoProblem& problem);

// Checks and decodes a whole file held in memory. Nothing is allocated for a
// frame count the data cannot hold.
DemoProblem demo_parse(const std::uint8_t* data, std::size_t size, Demo* out);

// Encoders of the parts (the writer below uses them; tests build files).
// A frame takes demo_frame_bytes(version) bytes.
void demo_encode_header(std::uint8_t out[DEMO_HEADER_BYTES], std::uint32_t frames,
                        std::uint16_t version = DEMO_VERSION);
void demo_encode_controls(std::uint8_t out[DEMO_CONTROLS_BYTES], const GameControls& controls);
void demo_encode_frame(std::uint8_t* out, const DemoFrame& frame,
                       std::uint16_t version = DEMO_VERSION);
void demo_encode_trailer(std::uint8_t out[DEMO_TRAILER_BYTES], std::uint64_t hash);

// The whole file of a demo, in the demo's own version.
std::vector<std::uint8_t> demo_encode(const Demo& demo);

// Reads and checks a demo file. Returns 0, or 1 when the file cannot be read,
// or 2 when it is not a sound demo; *error then says why, naming the file.
int demo_read_file(const std::string& path, Demo* out, std::string* error);

// Streams a demo to disk frame by frame: the header first with
// DEMO_UNFINISHED, the count and the hash when the recording ends.
struct DemoWriter {
    std::FILE* file;
    std::uint32_t frames;
    bool failed;  // a write failed; finish reports it
};

// False (with the reason in *error) when the file cannot be created.
// controls: the look the game is played with.
bool demo_writer_open(DemoWriter* writer, const std::string& path, const GameControls& controls,
                      std::string* error);
// False once the demo holds DEMO_MAX_FRAMES frames: the frame is not stored.
bool demo_writer_frame(DemoWriter* writer, const DemoFrame& frame);
// Writes the count and the hash, closes the file; false with *error on any
// failed write.
bool demo_writer_finish(DemoWriter* writer, std::uint64_t hash, std::string* error);
