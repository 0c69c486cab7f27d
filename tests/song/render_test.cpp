// The game's song rendered whole through the song player at 44100 Hz and
// converted as the sound stream converts it at the game's volume (gain 0.2):
// clean, unclamped samples, a peak below -1 dBFS, an integrated loudness of
// -16 to -12 LUFS, silence (below -50 dBFS) in the last 50 ms before the game
// restarts the song at 60.0 s, and no click where a note takes over a voice
// that is still sounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/sound_stream.h"
#include "music/embedded_song.h"
#include "music/player.h"
#include "tests/support/signal_checks.h"
#include "tools/songrender/loudness.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = 60 * kRate;  // the game restarts the song at each minute
constexpr float kGain = 0.2f;                  // the game's stream volume
constexpr std::uint32_t kBlock = 128;          // synthesizer block at 44100 Hz

SongPlayer g_player;  // megabytes: static storage

double dbfs(double linear) {
    return 20.0 * std::log10(linear);
}

struct SongRender {
    std::vector<std::int16_t> pcm;  // interleaved stereo, as the stream writes it
    bool clean = true;              // no NaN, infinity or subnormal from the player
    std::uint64_t clamped = 0;      // samples the stream's clamp would cut
    // First frame of each pass in which a note took over a voice that was
    // still sounding (a voice steal).
    std::vector<std::uint32_t> steals;
};

// Renders pass by pass (each render call ends where the player's next pass
// fires), noting the passes that hand a sounding voice to a new note.
SongRender render_song() {
    SongRender r;
    r.pcm.reserve(2 * std::size_t(kFrames));
    g_player.time_unit = 1000;
    EXPECT_EQ(player_open(&g_player, embedded_song, embedded_song_size, kRate), SongError::kNone);
    player_play(&g_player, 0);
    const float scale = kGain * STREAM_DEFAULT_SCALE;
    std::vector<float> out;
    std::vector<std::int16_t> pcm;
    std::uint32_t done = 0;
    while (done < kFrames) {
        const bool playing = g_player.state == PlayerState::kPlaying;
        const std::uint32_t to_pass = playing ? g_player.seq.frames_to_next : SEQUENCER_NO_FRAMES;
        std::uint32_t n = std::min(to_pass == 0 ? 1u : to_pass, kFrames - done);
        const Synth& synth = g_player.synth;
        std::int32_t owner[SYNTH_VOICES];
        std::uint32_t stamp[SYNTH_VOICES];
        float amp[SYNTH_VOICES];
        for (int v = 0; v < SYNTH_VOICES; ++v) {
            owner[v] = synth.voice_owner[v];
            stamp[v] = synth.voice_stamp[v];
            amp[v] = synth.voices[v].amp;
        }
        out.resize(2 * std::size_t(n));
        player_render(&g_player, out.data(), n, false);
        // The pass ran before the first frame when it was due at once, else after the last.
        const std::uint32_t pass_frame = to_pass == 0 ? done : done + n;
        for (int v = 0; v < SYNTH_VOICES; ++v) {
            if (synth.voice_stamp[v] != stamp[v] && owner[v] >= 0 && amp[v] > 0.0f) {
                r.steals.push_back(pass_frame);
                break;
            }
        }
        r.clean = r.clean && all_clean(out.data(), out.size());
        for (float x : out) r.clamped += std::fabs(x * scale) >= float(STREAM_CLAMP) + 0.5f;
        pcm.resize(out.size());
        convert_samples(pcm.data(), std::uint32_t(2 * out.size()), out.data(), scale);
        r.pcm.insert(r.pcm.end(), pcm.begin(), pcm.end());
        done += n;
    }
    player_close(&g_player);
    return r;
}

double peak(const std::vector<std::int16_t>& pcm, std::size_t first_frame, std::size_t frames) {
    int largest = 0;
    for (std::size_t i = 2 * first_frame; i < 2 * (first_frame + frames); ++i)
        largest = std::max(largest, std::abs(int(pcm[i])));
    return largest / 32768.0;
}

void expect_clean_and_below_minus_one_dbfs(const SongRender& r) {
    EXPECT_TRUE(r.clean);
    EXPECT_EQ(r.clamped, 0u);
    const double p = peak(r.pcm, 0, kFrames);
    std::printf("sample peak %.2f dBFS\n", dbfs(p));
    EXPECT_LE(dbfs(p), -1.0);
}

void expect_loudness_between_minus_16_and_minus_12_lufs(const SongRender& r) {
    LoudnessMeter meter{};
    ASSERT_TRUE(loudness_open(&meter, kRate));
    std::vector<double> frames(r.pcm.size());
    for (std::size_t i = 0; i < r.pcm.size(); ++i) frames[i] = r.pcm[i] / 32768.0;
    ASSERT_TRUE(loudness_add(&meter, frames.data(), frames.size() / 2));
    Loudness l{};
    ASSERT_TRUE(loudness_result(&meter, &l));
    loudness_close(&meter);
    std::printf("integrated %.2f LUFS, range %.2f LU, sample peak %.2f dBFS, true peak %.2f dBTP\n",
                l.integrated, l.range, dbfs(l.sample_peak), dbfs(l.true_peak));
    EXPECT_GE(l.integrated, -16.0);
    EXPECT_LE(l.integrated, -12.0);
}

// The game restarts the song at every whole minute: what is left of it must
// have died away by then.
void expect_silence_in_the_last_50_ms(const SongRender& r) {
    const std::uint32_t tail = kRate / 20;
    const double p = peak(r.pcm, kFrames - tail, tail);
    std::printf("last 50 ms peak %.1f dBFS\n", p > 0 ? dbfs(p) : -200.0);
    EXPECT_LT(p, std::pow(10.0, -50.0 / 20.0));
}

// A stolen voice changes note at the next block boundary after the pass; its
// amplitude only ramps, so the largest sample-to-sample step within two blocks
// of a steal must stay within the largest step the song's own sounds (drum
// onsets, hat ticks) make away from any steal.
void expect_no_click_at_a_voice_steal(const SongRender& r) {
    // The lead alone has 121 notes on one voice, each starting 8 or 16 ticks after
    // the last one's note-off, well inside its release: most of them steal.
    EXPECT_GT(r.steals.size(), 100u);
    std::vector<bool> near_steal(kFrames, false);
    for (std::uint32_t f : r.steals)
        for (std::uint32_t i = f; i < std::min(kFrames, f + 2 * kBlock + 1); ++i)
            near_steal[i] = true;
    int step_steal = 0;
    int step_elsewhere = 0;
    for (std::uint32_t f = 1; f < kFrames; ++f) {
        for (int side = 0; side < 2; ++side) {
            const int step = std::abs(r.pcm[2 * f + side] - r.pcm[2 * (f - 1) + side]);
            int& largest = near_steal[f] ? step_steal : step_elsewhere;
            largest = std::max(largest, step);
        }
    }
    std::printf("%zu steals; largest step near a steal %d, elsewhere %d (of 32768)\n",
                r.steals.size(), step_steal, step_elsewhere);
    EXPECT_LE(step_steal, step_elsewhere);
}

// One render (several seconds) serves every check.
TEST(GameSong, RenderedAsTheGameHearsIt) {
    const SongRender r = render_song();
    ASSERT_EQ(r.pcm.size(), 2 * std::size_t(kFrames));
    {
        SCOPED_TRACE("clean samples, peak");
        expect_clean_and_below_minus_one_dbfs(r);
    }
    {
        SCOPED_TRACE("loudness");
        expect_loudness_between_minus_16_and_minus_12_lufs(r);
    }
    {
        SCOPED_TRACE("tail");
        expect_silence_in_the_last_50_ms(r);
    }
    {
        SCOPED_TRACE("voice steals");
        expect_no_click_at_a_voice_steal(r);
    }
}

}  // namespace
