// Speech texts, phoneme sequencing and the formant filter's signal path.
#include "synth/speech/speech.h"

#include <cstring>

#include "synth/units/numeric.h"

namespace {

constexpr int32_t initial_speed = 3;
// Digit runs larger than this are clamped, so that frame steps times speed
// always fits an int32 (16 steps x 64 blocks x 10^6).
constexpr int32_t max_multiplier = 1000000;
constexpr float highpass_coef = 0.012f;

const char empty_text[] = "";

// ASCII lower case; bytes outside A..Z (including those from 128 up) unchanged.
inline unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Length of the table name that starts p, or 0. Stops at the first mismatch,
// so a NUL in the text ends the comparison.
int match_name(const char* p, const char* name) {
    int i = 0;
    for (; name[i] != '\0'; ++i) {
        if (lower(static_cast<unsigned char>(p[i])) != static_cast<unsigned char>(name[i])) {
            return 0;
        }
    }
    return i;
}

void compute_targets(SpeechSynth* s, int frame, int source, float u) {
    speech_formant_targets(&s->target, s->frames[frame], s->frames[source], u, s->formant_scale,
                           s->rate);
}

// Starts the frame at the current frame slot of the current phoneme.
void enter_frame(SpeechSynth* s) {
    s->prev_frame = s->cur_frame;
    s->cur_frame = speech_phoneme_frame(s->phoneme, s->frame_slot);
    int32_t steps = s->multiplier * s->frames[s->cur_frame][speech_steps];
    if (steps < 1) steps = 1;
    s->step_recip = 1.0f / static_cast<float>(steps * s->speed);
    s->steps_left = steps - 1;
}

// Moves to the next frame, reading the text when the phoneme's list is used
// up. Returns false when a hold was met (the step ends there).
bool next_frame(SpeechSynth* s) {
    ++s->frame_slot;
    if (speech_phoneme_frame(s->phoneme, s->frame_slot) >= 0) {
        enter_frame(s);
        return true;
    }
    const char c = *s->text_cursor;
    if (c == '!' || c == '_') {
        (c == '!' ? s->note_hold : s->release_hold) = 1;
        ++s->text_cursor;
        s->steps_left = 0;
        s->block_countdown = 0;
        return false;
    }
    if (c == '\0') {
        // End of the text: back to its start. A text that is empty or starts
        // with a hold plays the short silence first.
        s->text_cursor = s->text_start;
        s->multiplier = 1;
        s->block_countdown = 1;
        s->phoneme = SPEECH_SILENCE_PHONEME;
        s->frame_slot = 0;
        const char d = *s->text_cursor;
        if (d == '\0' || d == '!' || d == '_') {
            enter_frame(s);
            return true;
        }
    }
    s->text_cursor = speech_read_phoneme(s->text_cursor, &s->phoneme, &s->multiplier);
    s->frame_slot = 0;
    enter_frame(s);
    return true;
}

}  // namespace

const char* speech_read_phoneme(const char* p, int32_t* phoneme, int32_t* multiplier) {
    int32_t m = 0;
    while (*p >= '0' && *p <= '9') {
        m = m * 10 + (*p - '0');
        if (m > max_multiplier) m = max_multiplier;
        ++p;
    }
    *multiplier = m == 0 ? 1 : m;
    for (int i = 0; i < SPEECH_NAMED_PHONEMES; ++i) {
        const int n = match_name(p, speech_phonemes[i].name);
        if (n > 0) {
            *phoneme = i;
            return p + n;
        }
    }
    *phoneme = SPEECH_SILENCE_PHONEME;
    return *p == '\0' ? p : p + 1;  // the terminator is never consumed
}

void speech_init(SpeechSynth* s, uint32_t sample_rate) {
    *s = SpeechSynth{};
    speech_expand_frames(s->frames);
    s->rate = speech_rate(sample_rate);
    s->out_coefs = speech_output_coefs(s->rate);
    // Scale and speed are set before the reset so that its silence set is
    // computed at the real formant frequencies.
    s->formant_scale = 1.0f;
    s->speed = initial_speed;
    speech_reset(s);
    s->text_start = s->text_cursor = s->texts[0] ? s->texts[0] : empty_text;
    s->prev_excitation = 0.0f;
}

void speech_reset(SpeechSynth* s) {
    compute_targets(s, SPEECH_SILENCE_FRAME, SPEECH_SILENCE_FRAME, 0.0f);
    s->current = s->target;
    s->prev_frame = s->cur_frame = SPEECH_SILENCE_FRAME;
    s->frame_slot = SPEECH_PHONEME_FRAMES;
}

void speech_set_texts(SpeechSynth* s, const char* const* texts) {
    for (int i = 0; i < SPEECH_TEXT_SLOTS; ++i) s->texts[i] = texts ? texts[i] : nullptr;
    s->text_start = s->text_cursor = s->texts[0];
}

void speech_step(SpeechSynth* s) {
    if (s->note_hold || s->release_hold || s->text_cursor == nullptr) return;
    if (s->block_countdown <= 0) {
        s->block_countdown = s->speed;
        if (s->steps_left > 0) {
            --s->steps_left;
        } else if (!next_frame(s)) {
            return;
        }
    }
    --s->block_countdown;
    // Position in the frame: from just below 1 in its first block to 0 in its last.
    // A speed raised during the frame would push t above 1 and the weight
    // beyond the source frame (unstable resonators); it is held at 1.
    float t = static_cast<float>(s->steps_left * s->speed + s->block_countdown) * s->step_recip;
    if (t > 1.0f) t = 1.0f;
    const int cur_rank = s->frames[s->cur_frame][speech_rank];
    const int prev_rank = s->frames[s->prev_frame][speech_rank];
    const int diff = cur_rank - prev_rank;
    const int source = (diff > 8 || diff < -8) ? s->cur_frame : s->prev_frame;
    const float u = t > 0.0f ? synth_pow(t, static_cast<float>(prev_rank) / cur_rank) : 0.0f;
    compute_targets(s, s->cur_frame, source, u);
}

void speech_note_on(SpeechSynth* s) {
    s->note_hold = 0;
}

void speech_note_off(SpeechSynth* s) {
    s->release_hold = 0;
}

void speech_controller(SpeechSynth* s, int controller, int value) {
    if (controller == 4) {
        if (value >= 0 && value < 63) {
            speech_reset(s);
            const char* text = s->texts[value];
            s->text_start = s->text_cursor = text ? text : empty_text;
        } else if (value >= 63) {
            // Speed 0 would make a step endless; it is taken as 1. Controller
            // values stop at 127, so speeds above 64 do not arise.
            const int speed = value - 63;
            s->speed = speed < 1 ? 1 : (speed > 64 ? 64 : speed);
        }
    } else if (controller == 5) {
        s->formant_scale = synth_exp2(static_cast<float>(value - 64) * (1.0f / 128.0f));
    }
}

namespace {

// One resonator step with coefficients k[0..2]: y = k0 x + k1 y1 + k2 y2.
inline float resonate(const float* k, SpeechResonator* r, float x) {
    const float y = k[0] * x + k[1] * r->y1 + k[2] * r->y2;
    r->y2 = r->y1;
    r->y1 = y;
    return y;
}

// Positions of the four gains among the 25 numbers, after the seven triples.
constexpr int gain_voicing = 3 * SPEECH_RESONATORS;
constexpr int gain_aspiration = gain_voicing + 1;
constexpr int gain_frication = gain_voicing + 2;
constexpr int gain_bypass = gain_voicing + 3;

}  // namespace

void speech_render(SpeechSynth* s, float* buffer, int n) {
    if (n <= 0) return;
    // The 25 numbers as flat arrays: triples of the seven resonators, then the gains.
    float c[SPEECH_COEF_COUNT];
    float target[SPEECH_COEF_COUNT];
    float step[SPEECH_COEF_COUNT];
    std::memcpy(c, &s->current, sizeof c);
    std::memcpy(target, &s->target, sizeof target);
    const float nf = static_cast<float>(n);
    for (int j = 0; j < SPEECH_COEF_COUNT; ++j) step[j] = (target[j] - c[j]) / nf;
    const float out[3] = {s->out_coefs.k0, s->out_coefs.k1, s->out_coefs.k2};

    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < SPEECH_COEF_COUNT; ++j) c[j] += step[j];
        const float x = buffer[2 * i];  // left drives the voice; right is not used
        const float e = c[gain_voicing] * x +
                        c[gain_aspiration] * speech_noise(&s->noise_state, &s->noise_filter);
        // Nasal and first formant on the excitation itself.
        float m = resonate(&c[0], &s->res[0], e) + resonate(&c[3], &s->res[1], e);
        const float d = c[gain_frication] * speech_noise(&s->noise_state, &s->noise_filter) + e -
                        s->prev_excitation;
        s->prev_excitation = e;
        // Formants 2..6 on the differentiated excitation, alternating signs:
        // m = R6 - R5 + R4 - R3 + R2 - R1 - R0.
        for (int k = 2; k < SPEECH_RESONATORS; ++k) m = resonate(&c[3 * k], &s->res[k], d) - m;
        const float v = c[gain_bypass] * d - m - s->hp_z1;
        s->hp_z1 += highpass_coef * v;
        const float h = v - s->hp_z2;
        s->hp_z2 += highpass_coef * h;
        const float y = resonate(out, &s->out, h) - h;
        buffer[2 * i] = y;
        buffer[2 * i + 1] = y;
    }
    s->current = s->target;  // exact arrival despite rounding in the glide
}
