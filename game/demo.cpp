/*
 * Encodes, checks and decodes demo files, and writes new recordings to disk as they happen.
 * Little-endian helpers pack the header, the version 2 controls block, fixed-size frames and the
 * hash trailer. demo_encode builds a whole file in the demo's own version, while the writer always
 * writes DEMO_VERSION. demo_parse checks from the magic and version through the sizes to each
 * frame's bits and time order, and stops at the first problem, which demo_problem_text turns into
 * a sentence. A writer is opened, given frames, then finished; finishing appends the trailer and
 * seeks back to replace the unfinished count.
 */
#include "game/demo.h"

#include <cerrno>
#include <cstring>

#include "platform/utf8_path.h"

namespace {

constexpr std::uint8_t MAGIC[8] = {'V', 'L', 'T', 'D', 'E', 'M', 'O', 0x1A};
constexpr std::uint8_t FLAG_FOREGROUND = 1;
constexpr std::uint8_t FLAG_MOUSE_READ = 2;
constexpr std::uint8_t FLAG_PAD = 4;  // version 2
constexpr std::uint8_t CONTROLS_INVERT = 1;
// The count follows 8 magic bytes, 2 version bytes and 2 zero bytes.
constexpr std::size_t COUNT_OFFSET = 12;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    // Reads from the top byte down, so p[0] ends lowest: bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

DemoProblem problem(DemoError error, std::uint32_t frame = 0, std::uint64_t value = 0) {
    return DemoProblem{error, frame, value};
}

// Reads the stored two's-complement bits, so 0xFFFF gives −1, the reverse of the cast in
// demo_encode_frame.
std::int16_t get_i16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(get16(p));
}

// The controller part of a version 2 frame; false for values no controller
// gives (fields set without one, a negative trigger, unknown buttons).
bool decode_pad(const std::uint8_t* p, bool connected, PadState* pad) {
    *pad = PadState{connected,      get_i16(p),     get_i16(p + 2), get_i16(p + 4),
                    get_i16(p + 6), get_i16(p + 8), get16(p + 10)};
    // The encoder writes all zeros when no controller is connected, so any nonzero field without
    // the flag is refused.
    const bool all_zero = pad->left_x == 0 && pad->left_y == 0 && pad->right_x == 0 &&
                          pad->right_y == 0 && pad->right_trigger == 0 && pad->buttons == 0;
    return (connected || all_zero) && pad->right_trigger >= 0 &&
           (pad->buttons & ~PAD_BUTTON_MASK) == 0;
}

// Decodes one frame; false when it sets bits the format does not define.
bool decode_frame(const std::uint8_t* p, std::uint16_t version, DemoFrame* frame) {
    frame->elapsed = static_cast<std::int32_t>(get32(p));
    const std::uint16_t keys = get16(p + 4);
    const std::uint8_t flags = p[6];
    frame->input.keys = keys;
    frame->input.foreground = (flags & FLAG_FOREGROUND) != 0;
    frame->input.mouse_read = (flags & FLAG_MOUSE_READ) != 0;
    frame->input.mouse_dx = static_cast<std::int32_t>(get32(p + 7));
    frame->input.mouse_dy = static_cast<std::int32_t>(get32(p + 11));
    // Cleared first so that a version 1 frame reads as having no controller.
    frame->input.pad = PadState{};
    // The encoder writes zero offsets when the mouse was not read, so nonzero ones without the
    // flag are refused.
    const bool mouse_ok =
        frame->input.mouse_read || (frame->input.mouse_dx == 0 && frame->input.mouse_dy == 0);
    // Bit 4 is defined only from version 2 on; a version 1 frame that sets it is refused.
    const std::uint8_t known = FLAG_FOREGROUND | FLAG_MOUSE_READ | (version >= 2 ? FLAG_PAD : 0);
    // The controller fields start at byte 15, right after the version 1 fields.
    const bool pad_ok =
        version < 2 || decode_pad(p + 15, (flags & FLAG_PAD) != 0, &frame->input.pad);
    return (keys & ~INPUT_KEY_MASK) == 0 && (flags & ~known) == 0 && mouse_ok && pad_ok;
}

bool decode_controls(const std::uint8_t* p, GameControls* controls) {
    const std::uint32_t bits = get32(p);
    float sensitivity = 0.0f;
    // Copies the raw IEEE bits into the float. A NaN fails both range comparisons and is refused.
    std::memcpy(&sensitivity, &bits, sizeof sensitivity);
    controls->look_sensitivity = sensitivity;
    controls->invert_look = (p[4] & CONTROLS_INVERT) != 0;
    // Written from the settings, whose range the sensitivity is in.
    return sensitivity >= CONTROLS_MIN_SENSITIVITY && sensitivity <= CONTROLS_MAX_SENSITIVITY &&
           (p[4] & ~CONTROLS_INVERT) == 0 && p[5] == 0 && p[6] == 0 && p[7] == 0;
}

}  // namespace

void demo_encode_header(std::uint8_t out[DEMO_HEADER_BYTES], std::uint32_t frames,
                        std::uint16_t version) {
    std::memcpy(out, MAGIC, sizeof MAGIC);
    put16(out + 8, version);
    // The reserved field that demo_parse requires to be zero.
    put16(out + 10, 0);
    put32(out + COUNT_OFFSET, frames);
}

std::size_t demo_frame_bytes(std::uint16_t version) {
    return version >= 2 ? DEMO_FRAME_BYTES : DEMO_V1_FRAME_BYTES;
}

std::size_t demo_head_bytes(std::uint16_t version) {
    return DEMO_HEADER_BYTES + (version >= 2 ? DEMO_CONTROLS_BYTES : 0);
}

void demo_encode_controls(std::uint8_t out[DEMO_CONTROLS_BYTES], const GameControls& controls) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &controls.look_sensitivity, sizeof bits);
    put32(out, bits);
    out[4] = controls.invert_look ? CONTROLS_INVERT : 0;
    out[5] = out[6] = out[7] = 0;
}

void demo_encode_frame(std::uint8_t* out, const DemoFrame& frame, std::uint16_t version) {
    const PadState& pad = frame.input.pad;
    // Controller fields are written only for a connected controller in version 2; otherwise zeros,
    // which decode_pad requires.
    const bool with_pad = version >= 2 && pad.connected;
    put32(out, static_cast<std::uint32_t>(frame.elapsed));
    put16(out + 4, frame.input.keys);
    out[6] = static_cast<std::uint8_t>((frame.input.foreground ? FLAG_FOREGROUND : 0) |
                                       (frame.input.mouse_read ? FLAG_MOUSE_READ : 0) |
                                       (with_pad ? FLAG_PAD : 0));
    put32(out + 7, static_cast<std::uint32_t>(frame.input.mouse_read ? frame.input.mouse_dx : 0));
    put32(out + 11, static_cast<std::uint32_t>(frame.input.mouse_read ? frame.input.mouse_dy : 0));
    // A version 1 frame ends here, at 15 bytes.
    if (version < 2) return;
    const std::int16_t axes[5] = {pad.left_x, pad.left_y, pad.right_x, pad.right_y,
                                  pad.right_trigger};
    for (int i = 0; i < 5; ++i) {
        // Five axes at bytes 15 … 24 and buttons at 25, 27 bytes in all.
        put16(out + 15 + 2 * i, with_pad ? static_cast<std::uint16_t>(axes[i]) : 0);
    }
    put16(out + 25, with_pad ? pad.buttons : 0);
}

std::vector<std::uint8_t> demo_encode(const Demo& demo) {
    const std::size_t head = demo_head_bytes(demo.version);
    const std::size_t frame = demo_frame_bytes(demo.version);
    // E.g. version 2 with 10 frames: 24 + 10 × 27 + 8 = 302 bytes.
    std::vector<std::uint8_t> out(head + demo.frames.size() * frame + DEMO_TRAILER_BYTES);
    demo_encode_header(out.data(), static_cast<std::uint32_t>(demo.frames.size()), demo.version);
    if (demo.version >= 2) demo_encode_controls(out.data() + DEMO_HEADER_BYTES, demo.controls);
    for (std::size_t i = 0; i < demo.frames.size(); ++i) {
        demo_encode_frame(out.data() + head + i * frame, demo.frames[i], demo.version);
    }
    demo_encode_trailer(out.data() + out.size() - DEMO_TRAILER_BYTES, demo.final_hash);
    return out;
}

void demo_encode_trailer(std::uint8_t out[DEMO_TRAILER_BYTES], std::uint64_t hash) {
    put64(out, hash);
}

DemoProblem demo_parse(const std::uint8_t* data, std::size_t size, Demo* out) {
    if (size == 0) return problem(DemoError::empty);
    // Compares only as much magic as the data holds, so a short file with a wrong start counts as
    // foreign rather than short.
    const std::size_t magic_seen = size < sizeof MAGIC ? size : sizeof MAGIC;
    if (std::memcmp(data, MAGIC, magic_seen) != 0) return problem(DemoError::foreign);
    if (size < DEMO_HEADER_BYTES) return problem(DemoError::short_header, 0, size);
    const std::uint16_t version = get16(data + 8);
    // Versions above DEMO_VERSION get their own error; version 0 and a nonzero reserved field are
    // bad_version.
    if (version > DEMO_VERSION) return problem(DemoError::newer_version, 0, version);
    if (version < 1 || get16(data + 10) != 0) return problem(DemoError::bad_version, 0, version);
    const std::uint32_t count = get32(data + COUNT_OFFSET);
    // Checked before the limit, because DEMO_UNFINISHED is also above DEMO_MAX_FRAMES.
    if (count == DEMO_UNFINISHED) return problem(DemoError::unfinished);
    if (count > DEMO_MAX_FRAMES) return problem(DemoError::too_many_frames, count);
    if (count == 0) return problem(DemoError::no_frames);

    // Sizes in 64 bits: count is at most 2^24, so nothing overflows.
    const std::size_t head = demo_head_bytes(version);
    const std::size_t frame_bytes = demo_frame_bytes(version);
    // A version 2 file needs all 24 head bytes before its controls can be read.
    if (size < head) return problem(DemoError::short_header, 0, size);
    out->version = version;
    // A version 1 demo keeps the default controls.
    out->controls = GameControls{};
    if (version >= 2 && !decode_controls(data + DEMO_HEADER_BYTES, &out->controls)) {
        return problem(DemoError::bad_controls);
    }
    const std::uint64_t frames_end = head + std::uint64_t{count} * frame_bytes;
    const std::uint64_t total = frames_end + DEMO_TRAILER_BYTES;
    // Reports the frames that are complete. E.g. version 2, count 40, 353 bytes: (353 − 24) / 27 =
    // 12, so it ends in frame 12 of 40.
    if (size < frames_end) {
        const auto whole = static_cast<std::uint32_t>((size - head) / frame_bytes);
        return problem(DemoError::truncated_frame, whole, count);
    }
    if (size < total) return problem(DemoError::truncated_hash, count);
    if (size > total) return problem(DemoError::trailing_bytes, count, size - total);

    // On a later failure out keeps the frames decoded so far.
    out->frames.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        DemoFrame& frame = out->frames[i];
        if (!decode_frame(data + head + std::size_t{i} * frame_bytes, version, &frame)) {
            return problem(DemoError::bad_frame_bits, i);
        }
        // The shell's elapsed time only grows; a demo going back would also
        // stall the replay's pacing.
        if (i > 0 && frame.elapsed < out->frames[i - 1].elapsed) {
            return problem(DemoError::time_backwards, i, static_cast<std::uint32_t>(frame.elapsed));
        }
    }
    // The trailer follows the last frame right away.
    out->final_hash = get64(data + frames_end);
    return problem(DemoError::none);
}

std::string demo_problem_text(const DemoProblem& p) {
    const std::string frame = std::to_string(p.frame);
    const std::string value = std::to_string(p.value);
    switch (p.error) {
        case DemoError::none:
            return "no problem";
        case DemoError::empty:
            return "the file is empty";
        case DemoError::short_header:
            return "the file ends inside the demo header (" + value + " bytes)";
        case DemoError::foreign:
            return "not a vaulted demo (the file does not start with the demo signature)";
        case DemoError::bad_version:
            return "unknown demo version " + value;
        case DemoError::newer_version:
            return "demo version " + value +
                   " comes from a newer vaulted (this one reads version " +
                   std::to_string(DEMO_VERSION) + ")";
        case DemoError::unfinished:
            return "the recording was never finished (the game stopped before writing its end)";
        case DemoError::too_many_frames:
            return "the header claims " + frame + " frames, more than a demo may hold (" +
                   std::to_string(DEMO_MAX_FRAMES) + ")";
        case DemoError::no_frames:
            return "the demo has no frames";
        case DemoError::truncated_frame:
            return "the file is truncated: it ends in frame " + frame + " of " + value;
        case DemoError::truncated_hash:
            return "the file ends before the final state hash";
        case DemoError::trailing_bytes:
            return value + " unexpected bytes after the end of the demo";
        case DemoError::bad_frame_bits:
            return "frame " + frame + " holds flag bits no demo has";
        case DemoError::bad_controls:
            return "the demo's look settings are out of range";
        case DemoError::time_backwards:
            return "frame " + frame + " goes back in time (to " + value + " ms)";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown problem";
}

int demo_read_file(const std::string& path, Demo* out, std::string* error) {
    std::FILE* f = utf8_path_open(path, "rb");
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return 1;
    }
    std::vector<std::uint8_t> data;
    // Reads in 64 KiB pieces until end of file or the cap below.
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
        // Stop reading far past the largest demo there can be.
        if (data.size() > demo_head_bytes(DEMO_VERSION) +
                              std::size_t{DEMO_MAX_FRAMES} * DEMO_FRAME_BYTES +
                              DEMO_TRAILER_BYTES) {
            break;
        }
    }
    // Checked before closing; a short read at the end of the file is not an error.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = path + ": read error";
        return 1;
    }
    const DemoProblem p = demo_parse(data.data(), data.size(), out);
    if (p.error != DemoError::none) {
        *error = path + ": " + demo_problem_text(p);
        return 2;
    }
    return 0;
}

bool demo_writer_open(DemoWriter* writer, const std::string& path, const GameControls& controls,
                      std::string* error) {
    *writer = DemoWriter{utf8_path_open(path, "wb"), 0, false};
    if (!writer->file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::uint8_t header[DEMO_HEADER_BYTES + DEMO_CONTROLS_BYTES];
    demo_encode_header(header, DEMO_UNFINISHED);
    demo_encode_controls(header + DEMO_HEADER_BYTES, controls);
    // A failed header write is only recorded; open still returns true and finish reports the
    // failure.
    writer->failed = std::fwrite(header, 1, sizeof header, writer->file) != sizeof header;
    return true;
}

bool demo_writer_frame(DemoWriter* writer, const DemoFrame& frame) {
    // At the cap the frame is neither written nor counted.
    if (writer->frames >= DEMO_MAX_FRAMES) return false;
    std::uint8_t bytes[DEMO_FRAME_BYTES];
    demo_encode_frame(bytes, frame);
    if (std::fwrite(bytes, 1, sizeof bytes, writer->file) != sizeof bytes) writer->failed = true;
    // Counted even when the write failed; failed already makes finish fail.
    ++writer->frames;
    return true;
}

bool demo_writer_finish(DemoWriter* writer, std::uint64_t hash, std::string* error) {
    std::uint8_t trailer[DEMO_TRAILER_BYTES];
    demo_encode_trailer(trailer, hash);
    std::uint8_t count[4];
    put32(count, writer->frames);
    bool ok = !writer->failed;
    // Once a step fails the later ones are skipped. The count then stays DEMO_UNFINISHED, and
    // demo_parse reports the file as unfinished.
    ok = ok && std::fwrite(trailer, 1, sizeof trailer, writer->file) == sizeof trailer;
    ok = ok && std::fseek(writer->file, COUNT_OFFSET, SEEK_SET) == 0;
    ok = ok && std::fwrite(count, 1, sizeof count, writer->file) == sizeof count;
    // fclose is called before ok is tested, so the file is closed even after a failure, and a
    // failed close also fails.
    ok = std::fclose(writer->file) == 0 && ok;
    writer->file = nullptr;
    if (!ok) *error = "cannot write the demo (disk full?)";
    return ok;
}
