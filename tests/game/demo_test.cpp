// The demo file format: the byte layout against a frame written out by hand,
// a table of damaged files each refused with its reason, and the writer's
// unfinished and finished files.
#include "game/demo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The eight bytes every demo header starts with; a file whose first bytes differ, like the PNG
// signature below, is refused as not a vaulted demo.
constexpr std::uint8_t kMagic[8] = {'V', 'L', 'T', 'D', 'E', 'M', 'O', 0x1A};

// One frame: 1000 ms, keys W (bit 1) and MouseLeft (bit 15), in front, mouse
// offset (-2, 300), as the layout puts it: i32, u16, u8, i32, i32, little-endian.
const Bytes kFrameBytes = {0xE8, 0x03, 0x00, 0x00,   // 1000
                           0x02, 0x80,               // bits 1 and 15
                           0x03,                     // foreground, mouse read
                           0xFE, 0xFF, 0xFF, 0xFF,   // -2
                           0x2C, 0x01, 0x00, 0x00};  // 300

// Builds a DEMO_HEADER_BYTES header: magic at 0..7, the version as a little-endian u16 at 8..9,
// bytes 10..11 left zero, and the frame count as a little-endian u32 at 12..15. For example,
// header(3) puts 03 00 00 00 at 12..15.
Bytes header(std::uint32_t frames, std::uint16_t version = 1) {
    Bytes b(DEMO_HEADER_BYTES, 0);
    for (int i = 0; i < 8; ++i) b[i] = kMagic[i];
    b[8] = static_cast<std::uint8_t>(version);
    b[9] = static_cast<std::uint8_t>(version >> 8);
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(frames >> (8 * i));
    return b;
}

// Only the first four bytes (elapsed, little-endian) change; keys, flags and mouse offset stay as
// in kFrameBytes. For example, 17 becomes 11 00 00 00 and 40 becomes 28 00 00 00.
Bytes frame_bytes(std::int32_t elapsed) {
    Bytes b = kFrameBytes;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(elapsed >> (8 * i));
    return b;
}

// A sound three-frame demo (elapsed 0, 17, 40) with hash 0x0102030405060708.
Bytes good_demo() {
    // Header, then three 15-byte frames, then eight hash bytes: 16 + 45 + 8 = 69 bytes in all.
    Bytes b = header(3);
    for (std::int32_t t : {0, 17, 40}) {
        const Bytes f = frame_bytes(t);
        b.insert(b.end(), f.begin(), f.end());
    }
    // Pushes 08 07 ... 01, which read little-endian give 0x0102030405060708. The loop ends when v
    // wraps from 1 to 0 and fails v >= 1.
    for (std::uint8_t v = 8; v >= 1; --v) b.push_back(v);
    return b;
}

TEST(DemoFormat, LayoutMatchesTheHandWrittenBytes) {
    const Bytes file = good_demo();
    Demo demo;
    // The parser fills demo and reports the first problem it finds; DemoError::none means the file
    // was accepted.
    const DemoProblem p = demo_parse(file.data(), file.size(), &demo);
    ASSERT_EQ(p.error, DemoError::none) << demo_problem_text(p);
    ASSERT_EQ(demo.frames.size(), 3u);
    EXPECT_EQ(demo.final_hash, 0x0102030405060708ull);
    const DemoFrame& f = demo.frames[2];
    EXPECT_EQ(f.elapsed, 40);
    // Bit 1 for W and bit 15 for MouseLeft give 0x8002, the bytes 02 80 of the frame.
    EXPECT_EQ(f.input.keys,
              (1u << static_cast<int>(Key::W)) | (1u << static_cast<int>(Key::MouseLeft)));
    EXPECT_TRUE(f.input.foreground);
    EXPECT_TRUE(f.input.mouse_read);
    EXPECT_EQ(f.input.mouse_dx, -2);
    EXPECT_EQ(f.input.mouse_dy, 300);

    // Version 1: the default look, no controller.
    EXPECT_EQ(demo.version, 1);
    // A version 1 file has no look block or controller, so the parser fills in the default
    // controls and a disconnected pad.
    EXPECT_EQ(demo.controls.look_sensitivity, 1.0f);
    EXPECT_FALSE(demo.controls.invert_look);
    EXPECT_FALSE(f.input.pad.connected);

    // And the encoders give the same bytes back.
    std::uint8_t bytes[DEMO_V1_FRAME_BYTES];
    // Re-encoding frame 0 at version 1 must give the 15 bytes frame_bytes(0) built. Encoding the
    // whole demo must then give back the 69-byte file.
    demo_encode_frame(bytes, demo.frames[0], 1);
    EXPECT_EQ(Bytes(bytes, bytes + DEMO_V1_FRAME_BYTES), frame_bytes(0));
    std::uint8_t head[DEMO_HEADER_BYTES];
    demo_encode_header(head, 3, 1);
    EXPECT_EQ(Bytes(head, head + DEMO_HEADER_BYTES), header(3));
    EXPECT_EQ(demo_encode(demo), file);
}

// Version 2 adds the look settings after the header and the controller to
// each frame: sticks, trigger (i16) and buttons (u16).
const Bytes kControls = {0x00, 0x00, 0x00, 0x40,   // 2.0f
                         0x01, 0x00, 0x00, 0x00};  // inverted
// Twelve bytes of controller follow each version 2 frame, making a frame 15 + 12 = 27 bytes.
const Bytes kPadBytes = {0x64, 0x00,               // left x 100
                         0x00, 0x80,               // left y -32768
                         0xFF, 0x7F,               // right x 32767
                         0x38, 0xFF,               // right y -200
                         0x00, 0x40,               // trigger 16384
                         0x21, 0x00};              // A and START

Bytes good_v2_demo() {
    Bytes b = header(1, 2);
    b.insert(b.end(), kControls.begin(), kControls.end());
    Bytes f = frame_bytes(40);
    // Flag bit 0x04 marks the controller; 0x03 alone is foreground plus mouse read.
    f[6] |= 0x04;  // controller connected
    b.insert(b.end(), f.begin(), f.end());
    b.insert(b.end(), kPadBytes.begin(), kPadBytes.end());
    for (std::uint8_t v = 8; v >= 1; --v) b.push_back(v);
    return b;
}

TEST(DemoFormat, VersionTwoCarriesLookAndController) {
    const Bytes file = good_v2_demo();
    // Header 16, look settings 8, one 27-byte frame, hash 8.
    ASSERT_EQ(file.size(), 16u + 8u + 27u + 8u);
    Demo demo;
    const DemoProblem p = demo_parse(file.data(), file.size(), &demo);
    ASSERT_EQ(p.error, DemoError::none) << demo_problem_text(p);
    EXPECT_EQ(demo.version, 2);
    EXPECT_EQ(demo.controls.look_sensitivity, 2.0f);
    EXPECT_TRUE(demo.controls.invert_look);
    const PadState& pad = demo.frames[0].input.pad;
    EXPECT_TRUE(pad.connected);
    EXPECT_EQ(pad.left_x, 100);
    EXPECT_EQ(pad.left_y, -32768);
    EXPECT_EQ(pad.right_x, 32767);
    EXPECT_EQ(pad.right_y, -200);
    EXPECT_EQ(pad.right_trigger, 16384);
    EXPECT_EQ(pad.buttons, PAD_A | PAD_START);
    EXPECT_EQ(demo.frames[0].input.mouse_dy, 300);
    EXPECT_EQ(demo_encode(demo), file);

    // The frame starts after the 16-byte header and the 8 control bytes, at 24. Its controller
    // part starts 15 bytes later, at 39.
    const std::size_t frame = 16 + 8;
    const std::size_t pad_at = frame + 15;
    // A copy of the good file with one byte replaced, so each bad case differs from a parsable
    // file in exactly that byte.
    auto with = [&](std::size_t offset, std::uint8_t value) {
        Bytes b = file;
        b[offset] = value;
        return b;
    };
    // Clearing the connected bit while the nonzero stick bytes remain must be refused: pad values
    // are only allowed with a controller.
    Bytes unplugged = with(frame + 6, 0x03);  // stick values without a controller
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } bad[] = {
        {"sensitivity 0", with(16 + 3, 0x00), "look settings are out of range"},
        {"sensitivity 1.7e38", with(16 + 3, 0x7F), "out of range"},
        {"unknown look flag", with(16 + 4, 0x03), "out of range"},
        {"values without a controller", unplugged, "frame 0 holds flag bits"},
        {"negative trigger", with(pad_at + 9, 0x80), "frame 0 holds flag bits"},
        {"unknown button", with(pad_at + 11, 0x80), "frame 0 holds flag bits"},
        {"unknown frame flag", with(frame + 6, 0x0F), "frame 0 holds flag bits"},
        {"header without the look", Bytes(file.begin(), file.begin() + 20),
         "demo header (20 bytes)"},
    };
    // One demo object is reused across the cases; only the message text is checked here. In the
    // sensitivity cases byte 19 is the float's top byte: 0x00 makes it 0.0 and 0x7F about 1.7e38.
    // Byte 20 = 0x03 sets an unknown bit in the invert field. pad_at + 9 and + 11 are the high
    // bytes of trigger and buttons, and the 20-byte file ends inside the look block.
    for (const auto& c : bad) {
        const DemoProblem q = demo_parse(c.file.data(), c.file.size(), &demo);
        EXPECT_NE(demo_problem_text(q).find(c.message), std::string::npos)
            << c.what << ": " << demo_problem_text(q);
    }
}

TEST(DemoFormat, DamagedFilesAreRefusedWithTheirReason) {
    const Bytes good = good_demo();
    auto with = [&](std::size_t offset, std::uint8_t value) {
        Bytes b = good;
        b[offset] = value;
        return b;
    };
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
    // Rewrites only the frame count at bytes 12..15, leaving the frames and hash as they are.
    auto count = [&](std::uint32_t frames) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(frames >> (8 * i));
        return b;
    };
    Bytes longer = good;
    longer.push_back(0);
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    // Offset of frame 1: the 16-byte header plus one 15-byte frame, 31.
    const std::size_t frame1 = DEMO_HEADER_BYTES + DEMO_V1_FRAME_BYTES;

    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"a PNG", png, "not a vaulted demo"},
        {"text", Bytes{'h', 'i'}, "not a vaulted demo"},
        {"header cut", cut(11), "ends inside the demo header (11 bytes)"},
        {"newer version", with(8, 3), "demo version 3 comes from a newer vaulted"},
        {"version 0", with(8, 0), "unknown demo version 0"},
        {"never finished", count(DEMO_UNFINISHED), "never finished"},
        {"absurd count", count(0x7FFFFFFF), "claims 2147483647 frames, more than a demo may hold"},
        {"count past the data", count(DEMO_MAX_FRAMES),
         "truncated: it ends in frame 3 of 16777216"},
        {"no frames", count(0), "has no frames"},
        {"cut mid-frame", cut(frame1 + 7), "truncated: it ends in frame 1 of 3"},
        {"cut before the hash", cut(good.size() - 8), "ends before the final state hash"},
        {"cut inside the hash", cut(good.size() - 1), "ends before the final state hash"},
        {"bytes after the end", longer, "1 unexpected bytes after the end"},
        {"unknown flag bit", with(frame1 + 6, 0x07), "frame 1 holds flag bits"},
        {"offset without a read", with(frame1 + 6, 0x01), "frame 1 holds flag bits"},
        {"time going back", with(frame1 + DEMO_V1_FRAME_BYTES, 16), "frame 2 goes back in time"},
    };
    // Each case parses into a fresh Demo and must fail with a message containing the expected
    // phrase. With the count at DEMO_MAX_FRAMES, the hash bytes are read as a partial frame 3.
    // Flag 0x07 sets the controller bit a version 1 frame may not hold. Flag 0x01 leaves the
    // offset (-2, 300) without a mouse read. Frame 2 set to 16 precedes frame 1's 17.
    for (const auto& c : cases) {
        Demo demo;
        const DemoProblem p = demo_parse(c.file.data(), c.file.size(), &demo);
        EXPECT_NE(p.error, DemoError::none) << c.what;
        const std::string text = demo_problem_text(p);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}

// What the game leaves on disk: while recording, a file that replay refuses as
// unfinished; after finish, one that reads back whole. A read refusal is
// exit status 2 and names the file.
TEST(DemoFormat, WriterLeavesUnfinishedThenWholeFiles) {
    const std::string path = ::testing::TempDir() + "writer.dem";
    DemoWriter writer;
    std::string error;
    // Non-default controls, so the read-back shows the look block was written.
    ASSERT_TRUE(demo_writer_open(&writer, path, GameControls{0.5f, true}, &error)) << error;
    const PadState pad{true, -1, 2, -3, 4, 5, PAD_Y};
    // Frame 0 has a connected pad and a mouse offset; frame 1 has neither, which checks that zeros
    // and a disconnected pad round-trip.
    const DemoFrame frames[2] = {{5, {0x0001, true, true, -7, 9, pad}},
                                 {22, {0x8000, false, false, 0, 0, {}}}};
    for (const DemoFrame& f : frames) ASSERT_TRUE(demo_writer_frame(&writer, f));
    // Flushing puts the frames so far on disk while the header still marks the recording
    // unfinished, which the read below must refuse.
    std::fflush(writer.file);

    Demo demo;
    // A file that exists but is refused gives status 2, with the path at the front of the message.
    EXPECT_EQ(demo_read_file(path, &demo, &error), 2);
    EXPECT_NE(error.find(path + ": the recording was never finished"), std::string::npos) << error;

    // Finishing writes the final hash and the real frame count, after which the file reads back
    // whole.
    ASSERT_TRUE(demo_writer_finish(&writer, 0xFEEDull, &error)) << error;
    ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
    ASSERT_EQ(demo.frames.size(), 2u);
    EXPECT_EQ(demo.final_hash, 0xFEEDull);
    EXPECT_EQ(demo.frames[0].input.mouse_dx, -7);
    EXPECT_EQ(demo.frames[0].input.mouse_dy, 9);
    EXPECT_EQ(demo.frames[1].elapsed, 22);
    EXPECT_EQ(demo.frames[1].input.keys, 0x8000);
    EXPECT_FALSE(demo.frames[1].input.foreground);
    // The writer uses the current DEMO_VERSION, so look settings and pad fields survive the round
    // trip.
    EXPECT_EQ(demo.version, DEMO_VERSION);
    EXPECT_EQ(demo.controls.look_sensitivity, 0.5f);
    EXPECT_TRUE(demo.controls.invert_look);
    EXPECT_EQ(demo.frames[0].input.pad.right_y, 4);
    EXPECT_EQ(demo.frames[0].input.pad.buttons, PAD_Y);
    EXPECT_FALSE(demo.frames[1].input.pad.connected);

    // A missing file gives status 1, unlike the refusal's 2.
    EXPECT_EQ(demo_read_file(path + ".missing", &demo, &error), 1);
    std::remove(path.c_str());
}

}  // namespace
