// Command processing: reads a MidiBuffer, starts and releases notes with
// voice allocation and stealing, stores programs and controllers, and forwards
// channel 15's notes and controllers to the speech voice.
#include <cstddef>
#include <cstdint>

#include "synth/engine.h"
#include "synth/synth.h"
#include "synth/synth_limits.h"

namespace {

constexpr std::uint8_t kReset = 0xFF;

bool is_status(std::uint8_t byte) {
    return (byte & 0x80) != 0;
}

// The bytes of one buffer, read up to its terminator or its size limit.
struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint8_t peek(int ahead = 0) const {
        return p + ahead < end ? p[ahead] : SYNTH_COMMAND_END;
    }
};

// Reads count data bytes into out. A message cut short by a status byte is
// dropped: the reader stops at that status byte and returns false.
bool read_data(Reader& r, int count, std::uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = r.peek(i);
        if (is_status(byte)) {
            r.p += i;
            return false;
        }
        out[i] = byte;
    }
    r.p += count;
    return true;
}

bool released(const Synth& s, int v) {
    return s.voices[v].gate == 0;
}

// The owned voice with the smallest stamp among those accepted by the filter;
// ties go to the lowest voice number. −1 when none is accepted.
template <typename Accept>
int oldest(const Synth& s, Accept accept) {
    int chosen = -1;
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        if (s.voice_owner[v] < 0 || !accept(v)) continue;
        if (chosen < 0 || s.voice_stamp[v] < s.voice_stamp[chosen]) chosen = v;
    }
    return chosen;
}

// Below the channel's limit: the lowest free voice, else the oldest released
// voice anywhere, else the oldest voice anywhere. At the limit: the channel's
// own oldest released voice, else its own oldest voice.
int choose_voice(const Synth& s, int channel, std::uint32_t limit) {
    std::uint32_t owned = 0;
    for (int v = 0; v < SYNTH_VOICES; ++v) owned += s.voice_owner[v] == channel;
    if (owned < limit) {
        for (int v = 0; v < SYNTH_VOICES; ++v) {
            if (s.voice_owner[v] < 0) return v;
        }
        const int v = oldest(s, [&](int i) { return released(s, i); });
        return v >= 0 ? v : oldest(s, [](int) { return true; });
    }
    const int v = oldest(s, [&](int i) { return s.voice_owner[i] == channel && released(s, i); });
    return v >= 0 ? v : oldest(s, [&](int i) { return s.voice_owner[i] == channel; });
}

void note_off(Synth& s, int channel, int note) {
    if (channel == SYNTH_SPEECH_CHANNEL) speech_note_off(&s.speech);
    for (int v = 0; v < SYNTH_VOICES; ++v) {
        Voice& voice = s.voices[v];
        if (s.voice_owner[v] == channel && voice.note == note && voice.gate != 0) {
            voice_note_off(voice);
            return;
        }
    }
}

void note_on(Synth& s, int channel, int note, int velocity) {
    if (channel == SYNTH_SPEECH_CHANNEL) speech_note_on(&s.speech);
    const Patch* patch = patch_lookup(s.patch_map, s.channel_bytes[channel][0]);
    if (!patch || patch->polyphony == 0) return;  // no sound for this program: ignore
    const int v = choose_voice(s, channel, patch->polyphony);
    if (v < 0) return;
    s.voice_owner[v] = channel;
    s.newest_voice[channel] = v;
    s.voice_stamp[v] = s.alloc_counter++;
    voice_update(s, v);
    voice_note_on(s.voices[v], note, velocity, s.rate);
}

void controller(Synth& s, int channel, int number, int value) {
    if (number >= 1 && number <= 7) {
        s.channel_bytes[channel][number] = static_cast<std::uint8_t>(value);
        if (channel == SYNTH_SPEECH_CHANNEL) speech_controller(&s.speech, number, value);
    } else if (number == 120) {  // all sound off
        for (int v = 0; v < SYNTH_VOICES; ++v) {
            if (s.voice_owner[v] != channel) continue;
            voice_init(s.voices[v], s.lfo_seeds);
            s.voice_owner[v] = -1;
        }
    } else if (number >= 123 && number <= 127) {  // all notes off
        if (channel == SYNTH_SPEECH_CHANNEL) speech_note_off(&s.speech);
        for (int v = 0; v < SYNTH_VOICES; ++v) {
            if (s.voice_owner[v] == channel) voice_note_off(s.voices[v]);
        }
    }
}

void program_change(Synth& s, int channel, int program) {
    std::uint8_t* bytes = s.channel_bytes[channel];
    if (program != bytes[0]) {
        bytes[0] = static_cast<std::uint8_t>(program);
        for (int v = 0; v < SYNTH_VOICES; ++v) {
            if (s.voice_owner[v] == channel) s.voice_owner[v] = -1;
        }
    }
    for (int m = 1; m <= 6; ++m) bytes[m] = 0;
}

}  // namespace

void synth_process(Synth* synth, const std::uint8_t* buffer) {
    if (!buffer) return;
    FpModeGuard guard;
    Synth& s = *synth;
    Reader r{buffer, buffer + SYNTH_COMMAND_BYTES};
    for (;;) {
        if (is_status(r.peek())) {
            const std::uint8_t status = r.peek();
            ++r.p;
            if (status == SYNTH_COMMAND_END) return;
            if (status == kReset) {                   // also clears the running status
                const std::uint32_t plain = s.plain;  // the client's choices
                const LfoSeeds seeds = s.lfo_seeds;
                synth_init(synth, s.patch_map, s.sample_rate);
                s.plain = plain;
                if (seeds.pinned != 0) synth_pin_lfo_seed(synth, seeds.pinned_seed);
                continue;
            }
            s.running_status = status;
        }
        const std::uint32_t status = s.running_status;
        if (!is_status(static_cast<std::uint8_t>(status))) return;  // data before any status
        const int channel = static_cast<int>(status & 0x0F);
        std::uint8_t d[2];
        switch (status >> 4) {
            case 0x8:
                if (read_data(r, 2, d)) note_off(s, channel, d[0]);
                break;
            case 0x9:
                if (read_data(r, 2, d)) {
                    if (d[1] == 0) {
                        note_off(s, channel, d[0]);
                    } else {
                        note_on(s, channel, d[0], d[1]);
                    }
                }
                break;
            case 0xB:
                if (read_data(r, 2, d)) controller(s, channel, d[0], d[1]);
                break;
            case 0xC:
                if (read_data(r, 1, d)) program_change(s, channel, d[0]);
                break;
            case 0xA:  // key pressure, ignored
            case 0xE:  // pitch bend: no effect on the sound
                read_data(r, 2, d);
                break;
            case 0xD:  // channel pressure, ignored
                read_data(r, 1, d);
                break;
            default:  // 0xF0..0xFE: no data bytes; stray ones are skipped
                while (!is_status(r.peek())) ++r.p;
                break;
        }
    }
}
