/* libvaulted-synth: the vaulted synthesizer (64 voices, 16 channels, effects
 * and a speech voice on channel 15) as a C library.
 *
 * A song gives the synthesizer its sounds: its patch map, song-wide effect
 * settings and speech texts. Load one from a song blob, from song source text
 * (TOML, compiled here), from a file, or take the game's own song. Then
 * create an instance at a sample rate, queue MIDI messages at frame offsets
 * and render float stereo. A Standard MIDI File can be read as a list of
 * timed messages to queue.
 *
 * Threads: songs are immutable once made and may be shared by any number of
 * instances on any threads. An instance is used by one thread at a time;
 * instances share nothing. vaulted_synth_midi, vaulted_synth_render,
 * vaulted_synth_set_song and vaulted_synth_reset allocate nothing, take no
 * lock and never block, so they may run on a real-time audio thread.
 *
 * Errors: every function that can fail returns a status (VAULTED_SYNTH_OK is
 * 0); vaulted_synth_last_error() then gives a message for the calling thread,
 * for a song source with its line and column. */
#ifndef VAULTED_SYNTH_H
#define VAULTED_SYNTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || !defined(__GNUC__)
#define VAULTED_SYNTH_API
#else
#define VAULTED_SYNTH_API __attribute__((visibility("default")))
#endif

/* Status codes. */
enum {
    VAULTED_SYNTH_OK = 0,
    VAULTED_SYNTH_ERROR_ARGUMENT = 1, /* a null pointer or a size out of range */
    VAULTED_SYNTH_ERROR_RATE = 2,     /* a sample rate the synthesizer cannot run at */
    VAULTED_SYNTH_ERROR_SONG = 3,     /* a malformed song blob */
    VAULTED_SYNTH_ERROR_SOURCE = 4,   /* song source that does not compile */
    VAULTED_SYNTH_ERROR_FILE = 5,     /* a file that cannot be read */
    VAULTED_SYNTH_ERROR_MEMORY = 6,   /* out of memory */
    VAULTED_SYNTH_ERROR_FULL = 7,     /* the MIDI queue of this render is full */
    VAULTED_SYNTH_ERROR_ORDER = 8,    /* a MIDI message earlier than one already queued */
    VAULTED_SYNTH_ERROR_MIDI = 9      /* a malformed Standard MIDI File */
};

/* Sample rates an instance runs at, in Hz. */
#define VAULTED_SYNTH_MIN_RATE 8000u
#define VAULTED_SYNTH_MAX_RATE 96468u
/* MIDI messages one instance holds between two renders. */
#define VAULTED_SYNTH_QUEUE_LENGTH 4096u
/* The MIDI channel (0-based) of the speech voice. */
#define VAULTED_SYNTH_SPEECH_CHANNEL 15

typedef struct vaulted_synth_song vaulted_synth_song;
typedef struct vaulted_synth vaulted_synth;

/* The library's version, "MAJOR.MINOR.PATCH". */
VAULTED_SYNTH_API const char* vaulted_synth_version(void);

/* What the last failing call on this thread said (never null; "" before any
 * failure). Valid until the next failing call on this thread. */
VAULTED_SYNTH_API const char* vaulted_synth_last_error(void);

/* A short fixed text for a status code. */
VAULTED_SYNTH_API const char* vaulted_synth_status_text(int status);

/* Songs. Each function stores a new song in *song; free it with
 * vaulted_synth_song_free once no instance uses it any more. */

/* A copy of a song blob (the game's binary song format), checked whole. */
VAULTED_SYNTH_API int vaulted_synth_song_from_blob(const void* blob, size_t size,
                                                   vaulted_synth_song** song);

/* Song source text (TOML) compiled. name names the text in messages and is
 * the folder base of MIDI files the source refers to (may be null). */
VAULTED_SYNTH_API int vaulted_synth_song_from_source(const char* text, size_t length,
                                                     const char* name, vaulted_synth_song** song);

/* A file: a name ending in ".toml" is compiled as song source, anything
 * else read as a blob. */
VAULTED_SYNTH_API int vaulted_synth_song_from_file(const char* path, vaulted_synth_song** song);

/* The game's own song (built into the library). */
VAULTED_SYNTH_API int vaulted_synth_song_game(vaulted_synth_song** song);

/* The song as a blob (for saving it); valid as long as the song. */
VAULTED_SYNTH_API const void* vaulted_synth_song_blob(const vaulted_synth_song* song, size_t* size);

/* Number of programs (patches) the song defines; programs 0..n-1 sound. */
VAULTED_SYNTH_API uint32_t vaulted_synth_song_programs(const vaulted_synth_song* song);

VAULTED_SYNTH_API void vaulted_synth_song_free(vaulted_synth_song* song);

/* Standard MIDI Files. */

typedef struct vaulted_synth_midi_file vaulted_synth_midi_file;

/* A channel message of a MIDI file, at the frame it acts on at the sample
 * rate the file was read for, counted from the file's start. */
typedef struct vaulted_synth_midi_message {
    uint64_t frame;
    uint8_t bytes[3];
    uint8_t length; /* 2 or 3 */
} vaulted_synth_midi_message;

/* Reads a Standard MIDI File (format 0 or 1, ticks per quarter note) from
 * size bytes and times every channel message (0x80..0xEF) of every track for
 * sample_rate (VAULTED_SYNTH_MIN_RATE..VAULTED_SYNTH_MAX_RATE): tempo changes
 * of any track apply to all, and messages keep their order in time (on a tie,
 * a track's own order, earlier tracks first). Meta and system exclusive
 * events are left out. */
VAULTED_SYNTH_API int vaulted_synth_midi_file_from_bytes(const void* data, size_t size,
                                                         uint32_t sample_rate,
                                                         vaulted_synth_midi_file** file);

/* The same from a file (at most 64 MiB). */
VAULTED_SYNTH_API int vaulted_synth_midi_file_read(const char* path, uint32_t sample_rate,
                                                   vaulted_synth_midi_file** file);

/* The file's messages in time order and their number in *count; valid as long
 * as the file. */
VAULTED_SYNTH_API const vaulted_synth_midi_message* vaulted_synth_midi_file_messages(
    const vaulted_synth_midi_file* file, size_t* count);

VAULTED_SYNTH_API void vaulted_synth_midi_file_free(vaulted_synth_midi_file* file);

/* Instances. */

/* A new silent instance at sample_rate playing song's sounds (kept by
 * reference: the song must outlive its use). */
VAULTED_SYNTH_API int vaulted_synth_create(uint32_t sample_rate, const vaulted_synth_song* song,
                                           vaulted_synth** synth);

VAULTED_SYNTH_API void vaulted_synth_destroy(vaulted_synth* synth);

VAULTED_SYNTH_API uint32_t vaulted_synth_sample_rate(const vaulted_synth* synth);

/* Takes the sounds of another song from the next rendered block on: notes
 * that sound go on with the new patches (a program the new song lacks falls
 * silent), and the effects take the new song-wide settings. Returns the song
 * used until now, which the caller may free once this call has returned. */
VAULTED_SYNTH_API const vaulted_synth_song* vaulted_synth_set_song(vaulted_synth* synth,
                                                                   const vaulted_synth_song* song);

/* Queues MIDI bytes (one or more messages, running status allowed) to act at
 * frame offset frame of the next vaulted_synth_render call (a frame past that
 * call's end carries over to the following ones). Offsets must not decrease
 * between calls of one render. Channel messages act; controller 120 is all
 * sound off, 121 resets controllers, 123..127 are all notes off; system
 * exclusive data and other system messages are skipped, except 0xFF, which
 * resets the instance. Messages are checked and queued whole: on an error
 * none of them is queued. */
VAULTED_SYNTH_API int vaulted_synth_midi(vaulted_synth* synth, uint32_t frame, const uint8_t* bytes,
                                         size_t size);

/* Renders frames stereo frames: left and right into their own arrays, or
 * interleaved into left when right is null. Each queued message takes effect
 * after the frames before its offset; the synthesizer computes its sound in
 * blocks (128 frames at 44100 Hz), so a message is heard from the next block
 * boundary at or after its offset. Any frame count works, 0 included. */
VAULTED_SYNTH_API void vaulted_synth_render(vaulted_synth* synth, float* left, float* right,
                                            uint32_t frames);

/* Silences and clears the instance (all voices, effect tails, controllers,
 * programs and queued MIDI), keeping its song and sample rate. */
VAULTED_SYNTH_API void vaulted_synth_reset(vaulted_synth* synth);

#ifdef __cplusplus
}
#endif

#endif
