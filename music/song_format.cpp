/*
 * Parses a song blob into a SongLayout of pointers into the blob. A bounds-checked Reader walks it
 * once, in fixed order: header, global track, channel records, globals block, patch map, speech
 * section. The first failing check returns its SongError, and song_error_message turns errors into
 * sentences through a table indexed by the enum. The patch library validates the patch map, and
 * its errors are folded into SongError.
 */
#include "music/song_format.h"

#include "synth/patch.h"
#include "synth/synth_limits.h"
#include "synth/units/numeric.h"

namespace {

constexpr const char* kMessages[] = {
    "no error",
    "the file ends inside the 12-byte header",
    "the time division must be 1 to 429496 ticks per quarter note",
    "the global track runs past the end of the file",
    "a channel record runs past the end of the file",
    "the globals block runs past the end of the file",
    "the globals block is shorter than 22 bytes",
    "the globals block is larger than 16384 bytes",
    "a global parameter byte is above 127",
    "the patch map runs past the end of the file",
    "the patch map is larger than 1048576 bytes",
    ("the patch map's offset table is malformed (its first offset must be a non-zero multiple "
     "of 4 inside the map)"),
    "a patch offset points outside the patch records of the map",
    "a patch record runs past the end of the patch map",
    "a patch has a polyphony limit outside 1..64",
    "a patch parameter byte is above 127",
    "the speech section runs past the end of the file",
    "the speech section has more than 256 texts",
    "the speech text offsets run past the speech section",
    "a speech text starts outside the speech section",
    "a speech text has no terminating NUL inside the speech section",
    "the sample rate is above 96468 Hz, the synthesizer's limit",
    "an event tick reaches 2^32 - 1 or beyond",
    "the distance between two events does not fit in 32 bits of frames",
    "the events on one tick do not fit in the 4096-byte command buffer",
    "an event carries a data value outside 0..127",
};
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == std::size_t(SongError::kCount));
// The limits the messages spell out.
static_assert(SYNTH_VOICES == 64 && SYNTH_MAX_SAMPLE_RATE == 96468 && SYNTH_COMMAND_BYTES == 4096);

// Shared by every text slot of a song without a speech section.
constexpr char kBlank[] = " ";
static_assert(SONG_GLOBALS_MIN_SIZE == PATCH_GLOBAL_PARAM_COUNT);

std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// A cursor over the blob that never reads past its end.
struct Reader {
    const std::uint8_t* blob;
    std::size_t size;
    std::size_t at;

    // at never passes size, because u32 and take advance only after checking left().
    std::size_t left() const { return size - at; }

    bool u32(std::uint32_t* value) {
        if (left() < 4) return false;
        *value = read_u32(blob + at);
        at += 4;
        return true;
    }

    // Takes count items of item_size bytes; false when they do not fit.
    bool take(std::uint64_t count, std::uint32_t item_size, const std::uint8_t** data) {
        // Dividing left() rather than multiplying keeps a huge count from wrapping. With 10 bytes
        // left and 4-byte items, 2 fit and a count of 3 fails.
        if (count > left() / item_size) return false;
        *data = blob + at;
        at += std::size_t(count) * item_size;
        return true;
    }

    bool stream(std::uint32_t event_size, StreamDescriptor* out) {
        return u32(&out->count) && take(out->count, event_size, &out->data);
    }
};

SongError check_patch_map(const std::uint8_t* map, std::uint32_t size, std::uint32_t* count) {
    // Several patch-library errors share one SongError, so the message names the failing part of
    // the map rather than the exact rule.
    switch (patch_map_validate(map, size).error) {
        case PatchMapError::kNone:
            *count = patch_count(map);
            return SongError::kNone;
        case PatchMapError::kTooShort:
        case PatchMapError::kTableMalformed:
            return SongError::kPatchTableMalformed;
        case PatchMapError::kOutsideMap:
            return SongError::kPatchOutsideMap;
        case PatchMapError::kPastMap:
        case PatchMapError::kModsPastMap:
            return SongError::kPatchPastMap;
        case PatchMapError::kPolyphony:
            return SongError::kPatchPolyphony;
        case PatchMapError::kParameterRange:
            return SongError::kPatchParameterRange;
    }
    // Reached only for a value outside the listed enumerators.
    return SongError::kPatchTableMalformed;
}

SongError read_speech(const std::uint8_t* base, std::uint32_t size, TextTable* texts) {
    // The section starts with a 4-byte text count and then one 4-byte offset per text, each
    // relative to the section start.
    if (size < 4) return SongError::kSpeechOffsetsTruncated;
    const std::uint32_t count = read_u32(base);
    if (count > SONG_TEXT_COUNT) return SongError::kSpeechTooManyTexts;
    if (count > (size - 4) / 4) return SongError::kSpeechOffsetsTruncated;
    // Slots at and past count stay null; kBlank fills them only when there is no speech section.
    for (std::uint32_t i = 0; i < SONG_TEXT_COUNT; ++i) texts->text[i] = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = read_u32(base + 4 + 4 * i);
        // offset < size leaves at least one byte to scan, so the NUL search starts inside the
        // section.
        if (offset >= size) return SongError::kSpeechTextOutside;
        const std::uint8_t* end = base + size;
        const std::uint8_t* p = base + offset;
        while (p < end && *p != 0) ++p;
        // The NUL must lie before the section end, so every accepted text is a complete C string
        // inside the blob.
        if (p == end) return SongError::kSpeechTextUnterminated;
        texts->text[i] = reinterpret_cast<const char*>(base + offset);
    }
    return SongError::kNone;
}

}  // namespace

const char* song_error_message(SongError error) {
    const auto index = std::size_t(error);
    return index < std::size_t(SongError::kCount) ? kMessages[index] : "unknown error";
}

SongError song_parse(const std::uint8_t* blob, std::size_t size, SongLayout* layout) {
    // A null blob reads as empty and fails with kHeaderTruncated.
    Reader in{blob, blob ? size : 0, 0};

    std::uint32_t division = 0;
    if (!in.u32(&division) || !in.u32(&layout->length)) return SongError::kHeaderTruncated;
    // The upper bound keeps division × 10000 within 32 bits: 429496 × 10000 = 4,294,960,000.
    if (division == 0 || division > SONG_MAX_DIVISION) return SongError::kBadDivision;
    layout->division = division;
    layout->division_x10000 = division * 10000u;
    if (!in.u32(&layout->global.count)) return SongError::kHeaderTruncated;
    if (!in.take(layout->global.count, SONG_GLOBAL_EVENT_SIZE, &layout->global.data))
        return SongError::kGlobalTrackTruncated;

    // Channel records: notes, program, bend, then controllers 1..7. A note count
    // of 0 means the channel is absent and its record is those 4 bytes alone.
    for (std::uint32_t c = 0; c < SONG_CHANNEL_COUNT; ++c) {
        StreamDescriptor* streams = layout->channel[c];
        if (!in.stream(5, &streams[kStreamNotes])) return SongError::kChannelTruncated;
        // The other nine descriptors of an absent channel are left unwritten; the sequencer skips
        // the channel by its note count.
        if (streams[kStreamNotes].count == 0) continue;
        for (std::uint32_t s = kStreamProgram; s < SONG_STREAM_COUNT; ++s) {
            if (!in.stream(song_stream_event_size(s), &streams[s]))
                return SongError::kChannelTruncated;
        }
    }

    if (!in.u32(&layout->globals_size)) return SongError::kGlobalsTruncated;
    if (layout->globals_size > SONG_GLOBALS_MAX_SIZE) return SongError::kGlobalsTooLarge;
    if (layout->globals_size < SONG_GLOBALS_MIN_SIZE) return SongError::kGlobalsTooSmall;
    if (!in.take(layout->globals_size, 1, &layout->globals)) return SongError::kGlobalsTruncated;
    // A failing global_params_check is reported as a parameter byte above 127.
    if (!global_params_check(layout->globals, nullptr, 0)) return SongError::kGlobalsParameterRange;

    if (!in.u32(&layout->patch_map_size)) return SongError::kPatchMapTruncated;
    if (layout->patch_map_size > SONG_PATCH_MAP_MAX_SIZE) return SongError::kPatchMapTooLarge;
    if (!in.take(layout->patch_map_size, 1, &layout->patch_map))
        return SongError::kPatchMapTruncated;
    const SongError map_error =
        check_patch_map(layout->patch_map, layout->patch_map_size, &layout->patch_count);
    if (map_error != SongError::kNone) return map_error;

    std::uint32_t speech_size = 0;
    if (!in.u32(&speech_size)) return SongError::kSpeechTruncated;
    // A size of 0 or above 8191 is not an error. For example, 9000 makes every text " " and takes
    // none of the following bytes, so end stops right after the size word.
    if (speech_size == 0 || speech_size > SONG_SPEECH_MAX_SIZE) {
        // No speech section: its bytes are not part of the song.
        for (auto& text : layout->texts.text) text = kBlank;
    } else {
        const std::uint8_t* base = nullptr;
        if (!in.take(speech_size, 1, &base)) return SongError::kSpeechTruncated;
        const SongError speech_error = read_speech(base, speech_size, &layout->texts);
        if (speech_error != SongError::kNone) return speech_error;
    }
    // end counts only the bytes consumed, so bytes after the song are not included.
    layout->end = in.at;
    return SongError::kNone;
}
