/*
 * Keeps a synthesizer and the songs it plays across the plugin's two threads. The main thread
 * loads songs (built-in, from a file, or from saved state) and publishes them through the atomic
 * incoming slot. The audio thread takes one at the start of a block in synth_core_begin and puts
 * the song it drops into a retired slot. synth_core_idle, on the main thread, frees those retired
 * songs and reloads the chosen file when its stat stamp changes. Parameters travel as atomics that
 * the MIDI and render calls read, and state is saved as a small little-endian record.
 */
#include "plugin/core/synth_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Eight bytes that open every saved state; synth_core_load refuses data that does not start with
// them.
constexpr char kStateMagic[8] = {'V', 'S', 'Y', 'N', 'S', 'T', '0', '1'};
// With synth_core_poll_due this means a poll every rate / 2 frames, that is, every half second of
// audio.
constexpr std::uint32_t kPollsPerSecond = 2;

CoreFileStamp stamp_of(const std::string& path) {
    struct stat st {};
    // An empty path or a failed stat gives the empty stamp, the same for every missing file.
    if (path.empty() || stat(path.c_str(), &st) != 0) return CoreFileStamp{};
#ifdef _WIN32
    // On Windows only whole seconds and the size are compared; the nanoseconds and inode stay 0.
    return CoreFileStamp{true, std::int64_t(st.st_mtime), 0, std::int64_t(st.st_size), 0};
#else
    return CoreFileStamp{true, std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec),
                         std::int64_t(st.st_size), std::uint64_t(st.st_ino)};
#endif
}

// A song is read on the host's main thread: a path a project names that is a
// pipe or a device would block it, so only regular files are read.
bool regular_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The library's file load, for regular files only.
bool song_from_regular_file(const std::string& path, vaulted_synth_song** song,
                            std::string* status) {
    if (!regular_file(path)) {
        *status = "cannot open " + path + ": not a regular file";
        return false;
    }
    if (vaulted_synth_song_from_file(path.c_str(), song) != VAULTED_SYNTH_OK) {
        *status = vaulted_synth_last_error();
        return false;
    }
    return true;
}

void free_retired(SynthCore* core) {
    // Exchanging each slot with null empties it in one step, so the audio thread can refill it at
    // once.
    for (auto& slot : core->retired) vaulted_synth_song_free(slot.exchange(nullptr));
}

// Makes song the newest: the audio thread takes it at its next block (or
// activate does). A song published earlier and not yet taken is dropped.
void publish(SynthCore* core, vaulted_synth_song* song) {
    // latest is the main thread's record of the newest song, the one synth_core_save writes out,
    // whether or not the audio thread has taken it yet.
    core->latest = song;
    // The song that was still waiting in incoming comes back from the exchange and is freed,
    // because the audio thread never took it.
    vaulted_synth_song_free(core->incoming.exchange(song));
}

void put_u32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    // Little-endian, low byte first: 0x01020304 is written as 04 03 02 01, and Reader::u32 reads
    // it back the same way.
    for (int i = 0; i < 4; ++i) out->push_back(std::uint8_t(v >> (8 * i)));
}

// A bounds-checked cursor over the saved bytes; at never passes size, so size - at cannot wrap.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;

    bool u32(std::uint32_t* v) {
        // With fewer than four bytes left, the read fails without moving the cursor.
        if (size - at < 4) return false;
        *v = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
             std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }
    const std::uint8_t* bytes(std::size_t n) {
        // The same rule holds for a run of n bytes; the returned pointer points into the caller's
        // data.
        if (size - at < n) return nullptr;
        const std::uint8_t* p = data + at;
        at += n;
        return p;
    }
};

std::uint32_t clamp_instrument(double value) {
    // Negative values and NaN map to 0; other values round to the nearest whole number and are
    // capped at kCoreInstruments, so 2.6 gives 3.
    if (!(value >= 0)) return 0;
    return std::uint32_t(std::min<double>(std::nearbyint(value), kCoreInstruments));
}

float clamp_volume(double value) {
    // Negative values and NaN give silence; values above kCoreVolumeMax are capped.
    if (!(value >= 0)) return 0.0f;
    return float(std::min<double>(value, kCoreVolumeMax));
}

}  // namespace

bool synth_core_init(SynthCore* core) {
    vaulted_synth_song* song = nullptr;
    // Loads the built-in song; on failure, status is left set for the caller to log.
    if (vaulted_synth_song_game(&song) != VAULTED_SYNTH_OK) {
        core->status = vaulted_synth_last_error();
        return false;
    }
    publish(core, song);
    return true;
}

void synth_core_free(SynthCore* core) {
    // The synthesizer goes first, so that no song is still in use when it is freed; then the
    // waiting, retired and playing songs are freed in turn.
    synth_core_deactivate(core);
    vaulted_synth_song_free(core->incoming.exchange(nullptr));
    free_retired(core);
    vaulted_synth_song_free(core->playing);
    core->playing = nullptr;
    core->latest = nullptr;
}

bool synth_core_activate(SynthCore* core, double rate) {
    // Any earlier synthesizer is destroyed first, so activate can be called again without a
    // deactivate between.
    synth_core_deactivate(core);
    const double whole = std::nearbyint(rate);
    // The rate must be whole and within the library's range: 48000.0 passes, while 44100.5 is
    // refused with a message.
    if (!(rate >= VAULTED_SYNTH_MIN_RATE && rate <= VAULTED_SYNTH_MAX_RATE) || whole != rate) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "cannot run at %.6g Hz: the synthesizer runs at whole rates from %u to %u Hz",
                      rate, VAULTED_SYNTH_MIN_RATE, VAULTED_SYNTH_MAX_RATE);
        core->status = text;
        return false;
    }
    // A song published while inactive is taken here directly, since no audio block is running to
    // take it.
    vaulted_synth_song* song = core->incoming.exchange(nullptr);
    if (song) {
        vaulted_synth_song_free(core->playing);
        core->playing = song;
    }
    if (vaulted_synth_create(std::uint32_t(whole), core->playing, &core->synth) !=
        VAULTED_SYNTH_OK) {
        core->status = vaulted_synth_last_error();
        return false;
    }
    core->rate = std::uint32_t(whole);
    core->since_poll = 0;
    // Matching the current instrument now keeps synth_core_midi from sending a round of
    // all-notes-off on the first event.
    core->applied_instrument = core->instrument.load();
    return true;
}

void synth_core_deactivate(SynthCore* core) {
    vaulted_synth_destroy(core->synth);
    core->synth = nullptr;
}

bool synth_core_choose_file(SynthCore* core, const std::string& path) {
    core->path = path;
    // The stamp is taken even when loading fails, so idle retries only after the file changes
    // again.
    core->stamp = stamp_of(path);
    vaulted_synth_song* song = nullptr;
    // On failure, path and stamp stay set and the playing song is kept.
    if (!song_from_regular_file(path, &song, &core->status)) return false;
    core->status.clear();
    publish(core, song);
    return true;
}

bool synth_core_idle(SynthCore* core) {
    free_retired(core);
    // With no chosen file, only the retired songs are freed.
    if (core->path.empty()) return false;
    const CoreFileStamp now = stamp_of(core->path);
    // A file that vanished (an editor's save by rename) waits for its successor.
    if (!now.exists || now == core->stamp) return false;
    // A changed stamp reloads through synth_core_choose_file, which also records the new stamp.
    return synth_core_choose_file(core, core->path);
}

std::vector<std::uint8_t> synth_core_save(const SynthCore* core) {
    std::size_t size = 0;
    const void* blob = vaulted_synth_song_blob(core->latest, &size);
    // Record layout: magic, u32 path length, path bytes, u32 song length, song bytes, u32
    // instrument, u32 bits of the float volume. An empty path with a 100-byte song gives 8 + 4 + 0
    // + 4 + 100 + 4 + 4 = 124 bytes.
    std::vector<std::uint8_t> out(kStateMagic, kStateMagic + sizeof kStateMagic);
    put_u32(&out, std::uint32_t(core->path.size()));
    out.insert(out.end(), core->path.begin(), core->path.end());
    put_u32(&out, std::uint32_t(size));
    const auto* b = static_cast<const std::uint8_t*>(blob);
    out.insert(out.end(), b, b + size);
    put_u32(&out, core->instrument.load());
    const float volume = core->volume.load();
    std::uint32_t bits;
    // The float's bit pattern is copied rather than converted, so the volume comes back exactly.
    std::memcpy(&bits, &volume, 4);
    put_u32(&out, bits);
    return out;
}

bool synth_core_load(SynthCore* core, const std::uint8_t* data, std::size_t size) {
    Reader r{data, size, 0};
    const std::uint8_t* magic = r.bytes(sizeof kStateMagic);
    std::uint32_t path_size = 0, blob_size = 0, instrument = 0, volume_bits = 0;
    // Bad magic, or no room for the path length, means foreign data; anything that fails later
    // means the record was cut short.
    if (!magic || std::memcmp(magic, kStateMagic, sizeof kStateMagic) != 0 || !r.u32(&path_size)) {
        core->status = "the saved state is not this plugin's";
        return false;
    }
    const std::uint8_t* path = r.bytes(path_size);
    // The song length is read only if the path fit, and the song bytes only if their length was
    // read.
    const std::uint8_t* blob = path && r.u32(&blob_size) ? r.bytes(blob_size) : nullptr;
    if (!blob || !r.u32(&instrument) || !r.u32(&volume_bits)) {
        core->status = "the saved state is cut short";
        return false;
    }
    const std::string file(reinterpret_cast<const char*>(path), path_size);
    vaulted_synth_song* song = nullptr;
    // The saved song is tried first; a zero length means none was saved.
    if (blob_size > 0 && vaulted_synth_song_from_blob(blob, blob_size, &song) != VAULTED_SYNTH_OK) {
        core->status = std::string("saved song: ") + vaulted_synth_last_error();
        song = nullptr;
    }
    // Without a usable saved song, the path is read from disk, and its error replaces the blob's
    // error in status.
    if (!song && !file.empty() && !song_from_regular_file(file, &song, &core->status)) {
        song = nullptr;
    }
    // When neither source gave a song, the current song, path and parameters stay as they were.
    if (!song) return false;
    // The status is cleared whenever the record held a song, even if the song then came from the
    // file.
    if (blob_size > 0) core->status.clear();
    core->path = file;
    core->stamp = stamp_of(file);
    publish(core, song);
    float volume;
    std::memcpy(&volume, &volume_bits, 4);
    // Instrument and volume go through the same clamps as host values, so a damaged record cannot
    // set them out of range.
    core->instrument.store(clamp_instrument(instrument));
    core->volume.store(clamp_volume(volume));
    return true;
}

void synth_core_begin(SynthCore* core) {
    // A relaxed check, so the common case of nothing waiting costs one load per block.
    if (!core->incoming.load(std::memory_order_relaxed)) return;
    // The song let go of must wait in a free slot for the main thread: with
    // every slot taken, the new song waits instead.
    for (auto& slot : core->retired) {
        if (slot.load()) continue;
        // The exchange claims the song; null means it was taken since the check.
        vaulted_synth_song* song = core->incoming.exchange(nullptr);
        if (!song) return;
        vaulted_synth_set_song(core->synth, song);
        // The dropped song waits here until free_retired, on the main thread, frees it.
        slot.store(core->playing);
        core->playing = song;
        return;
    }
}

void synth_core_midi(SynthCore* core, std::uint32_t frame, const std::uint8_t* bytes,
                     std::size_t size) {
    // Only channel messages pass, with status bytes 0x80 to 0xEF; running status and system
    // messages are dropped.
    if (size == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return;
    const std::uint8_t kind = bytes[0] & 0xF0;
    // Program change (0xC0) and channel pressure (0xD0) have one data byte; the rest have two.
    const std::size_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    if (size < length) return;
    std::uint8_t message[3] = {bytes[0], bytes[1], length == 3 ? bytes[2] : std::uint8_t(0)};
    // A data byte with its top bit set is not data, so the message is dropped.
    if (message[1] >= 0x80 || message[2] >= 0x80) return;
    const std::uint32_t instrument = core->instrument.load(std::memory_order_relaxed);
    if (instrument != core->applied_instrument) {
        // The notes held so far were played on other channels: release them.
        for (std::uint8_t ch = 0; ch < VAULTED_SYNTH_SPEECH_CHANNEL; ++ch) {
            const std::uint8_t off[3] = {std::uint8_t(0xB0 | ch), 123, 0};
            vaulted_synth_midi(core->synth, frame, off, 3);
        }
        core->applied_instrument = instrument;
    }
    // Instrument n moves the message to channel n - 1, so with instrument 3 a note on 0x90 becomes
    // 0x92; the speech channel keeps its own channel.
    if (instrument != 0 && (message[0] & 0x0F) != VAULTED_SYNTH_SPEECH_CHANNEL)
        message[0] = std::uint8_t(kind | (instrument - 1));
    vaulted_synth_midi(core->synth, frame, message, length);
}

bool synth_core_set_param(SynthCore* core, std::uint32_t id, double value, std::uint32_t) {
    if (id >= kCoreParamCount) return false;
    // A NaN or infinite value is accepted and ignored, so the host sees no error.
    if (!std::isfinite(value)) return true;  // a host's fault: the value stays
    switch (id) {
        case kCoreParamInstrument:
            core->instrument.store(clamp_instrument(value), std::memory_order_relaxed);
            return true;
        case kCoreParamVolume:
            core->volume.store(clamp_volume(value), std::memory_order_relaxed);
            return true;
        default:
            return false;
    }
}

double synth_core_param(const SynthCore* core, std::uint32_t id) {
    // The instrument reads back as its whole number, and the volume as its clamped value.
    if (id == kCoreParamInstrument) return core->instrument.load();
    if (id == kCoreParamVolume) return core->volume.load();
    return 0;
}

void synth_core_render(SynthCore* core, float* left, float* right, std::uint32_t frames) {
    const float gain = core->volume.load(std::memory_order_relaxed);
    // With both channels present, the synthesizer renders straight into the host's buffers and the
    // gain is applied in place, which is skipped at 1.0.
    if (left && right) {
        vaulted_synth_render(core->synth, left, right, frames);
        if (gain != 1.0f) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                left[i] *= gain;
                right[i] *= gain;
            }
        }
        return;
    }
    // With one channel or none, the block is rendered through the scratch buffers in pieces of at
    // most kCoreScratchFrames, and only the channels present are copied with the gain; the
    // synthesizer still advances by the whole block.
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(frames - done, kCoreScratchFrames);
        vaulted_synth_render(core->synth, core->scratch[0], core->scratch[1], n);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (left) left[done + i] = core->scratch[0][i] * gain;
            if (right) right[done + i] = core->scratch[1][i] * gain;
        }
        done += n;
    }
}

bool synth_core_poll_due(SynthCore* core, std::uint32_t frames) {
    core->since_poll += frames;
    // At 48000 Hz the threshold is 24000 frames; the count restarts at 0 instead of keeping the
    // overshoot.
    if (core->since_poll < core->rate / kPollsPerSecond) return false;
    core->since_poll = 0;
    return true;
}
