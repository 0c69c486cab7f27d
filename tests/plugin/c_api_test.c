/* The installed library from plain C99: built by the tests through pkg-config
 * (and the CMake package) against the installed header and library, run, and
 * checked against values worked out by hand. Exit status 0 when every check
 * holds; each failure is printed. */
#include <stdio.h>
#include <string.h>
#include <vaulted/synth.h>

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

enum { FRAMES = 1024 };
static float left_a[FRAMES], right_a[FRAMES], left_b[FRAMES], right_b[FRAMES];
static float interleaved[2 * FRAMES];

static int same(const float* a, const float* b, int from, int to) {
    return memcmp(a + from, b + from, sizeof(float) * (size_t)(to - from)) == 0;
}

int main(void) {
    vaulted_synth_song* game = NULL;
    vaulted_synth_song* bad = NULL;
    vaulted_synth* a = NULL;
    vaulted_synth* b = NULL;
    vaulted_synth* c = NULL;
    size_t size = 0;
    const uint8_t note_on[3] = {0x90, 69, 100};
    const uint8_t junk[3] = {0x01, 0x02, 0x03};
    const char* broken = "[song]\ndivision = 128\nlength = \n";
    int i;

    CHECK(strcmp(vaulted_synth_version(), EXPECTED_VERSION) == 0);

    /* The game's song: 8034 bytes, 12 patches. */
    CHECK(vaulted_synth_song_game(&game) == VAULTED_SYNTH_OK);
    CHECK(vaulted_synth_song_blob(game, &size) != NULL);
    CHECK(size == 8034);
    CHECK(vaulted_synth_song_programs(game) == 12);

    /* Errors: codes, and a message naming the cause. */
    CHECK(vaulted_synth_song_from_blob(junk, sizeof junk, &bad) == VAULTED_SYNTH_ERROR_SONG);
    CHECK(bad == NULL);
    CHECK(strstr(vaulted_synth_last_error(), "malformed song") != NULL);
    CHECK(vaulted_synth_song_from_source(broken, strlen(broken), "broken.toml", &bad) ==
          VAULTED_SYNTH_ERROR_SOURCE);
    CHECK(strncmp(vaulted_synth_last_error(), "broken.toml:3:", 14) == 0);
    CHECK(vaulted_synth_song_from_file("/nonexistent/song.toml", &bad) == VAULTED_SYNTH_ERROR_FILE);
    CHECK(vaulted_synth_create(VAULTED_SYNTH_MAX_RATE + 1, game, &a) == VAULTED_SYNTH_ERROR_RATE);
    CHECK(a == NULL);
    CHECK(strstr(vaulted_synth_last_error(), "96469") != NULL);
    CHECK(vaulted_synth_create(44100, NULL, &a) == VAULTED_SYNTH_ERROR_ARGUMENT);
    CHECK(strcmp(vaulted_synth_status_text(VAULTED_SYNTH_ERROR_RATE), "unsupported sample rate") ==
          0);

    CHECK(vaulted_synth_create(44100, game, &a) == VAULTED_SYNTH_OK);
    CHECK(vaulted_synth_create(44100, game, &b) == VAULTED_SYNTH_OK);
    CHECK(vaulted_synth_create(VAULTED_SYNTH_MAX_RATE, game, &c) == VAULTED_SYNTH_OK);
    if (!a || !b || !c) return 1;
    CHECK(vaulted_synth_sample_rate(c) == 96468);

    /* A note at frame 300 is heard from the next 128-frame block, frame 384:
     * until then a and b (no note) agree, after it they do not. */
    CHECK(vaulted_synth_midi(a, 300, note_on, 3) == VAULTED_SYNTH_OK);
    CHECK(vaulted_synth_midi(a, 200, note_on, 3) == VAULTED_SYNTH_ERROR_ORDER);
    vaulted_synth_render(a, left_a, right_a, FRAMES);
    vaulted_synth_render(b, left_b, right_b, FRAMES);
    CHECK(same(left_a, left_b, 0, 384) && same(right_a, right_b, 0, 384));
    CHECK(!same(left_a, left_b, 384, 512));

    /* Interleaved output holds the same samples as split output. */
    vaulted_synth_reset(a);
    vaulted_synth_reset(b);
    CHECK(vaulted_synth_midi(a, 5, note_on, 3) == VAULTED_SYNTH_OK);
    CHECK(vaulted_synth_midi(b, 5, note_on, 3) == VAULTED_SYNTH_OK);
    vaulted_synth_render(a, left_a, right_a, FRAMES);
    vaulted_synth_render(b, interleaved, NULL, FRAMES);
    for (i = 0; i < FRAMES; ++i) {
        if (interleaved[2 * i] != left_a[i] || interleaved[2 * i + 1] != right_a[i]) break;
    }
    CHECK(i == FRAMES);

    /* A message past the end of one render acts in the next: frame 1100 of a
     * 1024-frame render is frame 76 of the next, heard from frame 128 on. */
    vaulted_synth_reset(a);
    vaulted_synth_reset(b);
    CHECK(vaulted_synth_midi(a, 1100, note_on, 3) == VAULTED_SYNTH_OK);
    vaulted_synth_render(a, left_a, right_a, FRAMES);
    vaulted_synth_render(b, left_b, right_b, FRAMES);
    CHECK(same(left_a, left_b, 0, FRAMES));
    vaulted_synth_render(a, left_a, right_a, FRAMES);
    vaulted_synth_render(b, left_b, right_b, FRAMES);
    CHECK(same(left_a, left_b, 0, 128));
    CHECK(!same(left_a, left_b, 128, 256));

    /* A MIDI file: one track at 120 beats a minute (the default tempo) and 96
     * ticks a quarter note, a note on at tick 48: a quarter of a second,
     * frame 11025 at 44100 Hz. */
    {
        static const uint8_t file[] = {'M', 'T', 'h', 'd',  0,   0,   0,   6,    0,    0,
                                       0,   1,   0,   96,   'M', 'T', 'r', 'k',  0,    0,
                                       0,   8,   48,  0x90, 60,  100, 0,   0xFF, 0x2F, 0};
        vaulted_synth_midi_file* midi = NULL;
        const vaulted_synth_midi_message* m = NULL;
        size_t count = 0;
        CHECK(vaulted_synth_midi_file_from_bytes(file, sizeof file, 44100, &midi) ==
              VAULTED_SYNTH_OK);
        m = vaulted_synth_midi_file_messages(midi, &count);
        CHECK(count == 1 && m != NULL);
        if (m) CHECK(m[0].frame == 11025 && m[0].length == 3 && m[0].bytes[1] == 60);
        vaulted_synth_midi_file_free(midi);
        CHECK(vaulted_synth_midi_file_from_bytes(file, 10, 44100, &midi) ==
              VAULTED_SYNTH_ERROR_MIDI);
        CHECK(strcmp(vaulted_synth_status_text(VAULTED_SYNTH_ERROR_MIDI), "malformed MIDI file") ==
              0);
    }

    vaulted_synth_destroy(a);
    vaulted_synth_destroy(b);
    vaulted_synth_destroy(c);
    vaulted_synth_song_free(game);
    if (failures == 0) printf("c_api_test: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
