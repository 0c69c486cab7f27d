/* An ALSA playback device for tests: it takes only 16-bit stereo at 44100 Hz,
 * consumes frames at the pace of the monotonic clock, as a sound card would,
 * and appends every frame written to it to a file (raw s16le). Wine's
 * DirectSound output, pointed at it through an .asoundrc, then runs at its
 * real speed without resampling, and the file holds exactly what was played.
 *
 *   pcm_type.vaulted_capture { lib "/path/libasound_module_pcm_vaulted_capture.so" }
 *   pcm.!default { type vaulted_capture; file "/path/capture.raw" }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#define CAPTURE_RATE 44100u
#define CAPTURE_FRAME_BYTES 4u

typedef struct {
    snd_pcm_ioplug_t io;
    int file;
    int event;                  /* always readable: the device never blocks a poll */
    struct timespec started;    /* when playback started */
    snd_pcm_uframes_t consumed; /* frames the clock has taken since the start */
    snd_pcm_uframes_t lag;      /* frames of clock time spent waiting for the writer */
} Capture;

static snd_pcm_uframes_t clock_frames(const Capture* c) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double seconds = (double)(now.tv_sec - c->started.tv_sec) +
                           (double)(now.tv_nsec - c->started.tv_nsec) * 1e-9;
    return (snd_pcm_uframes_t)(seconds * CAPTURE_RATE);
}

static int capture_start(snd_pcm_ioplug_t* io) {
    Capture* c = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &c->started);
    c->consumed = 0;
    c->lag = 0;
    return 0;
}

static int capture_stop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

/* The hardware pointer follows the clock but never passes what was written:
 * a late writer finds an empty buffer instead of an underrun, and the clock
 * waits for it (the time spent empty is not caught up later). It is
 * reported whole, not modulo the buffer (BOUNDARY_WA), so that draining a
 * full buffer between two calls is not mistaken for no progress. */
static snd_pcm_sframes_t capture_pointer(snd_pcm_ioplug_t* io) {
    Capture* c = io->private_data;
    if (io->state == SND_PCM_STATE_RUNNING) {
        const snd_pcm_uframes_t written = io->appl_ptr;
        snd_pcm_uframes_t target = clock_frames(c) - c->lag;
        if (target > written) {
            c->lag += target - written;
            target = written;
        }
        if (target > c->consumed) c->consumed = target;
    }
    return (snd_pcm_sframes_t)c->consumed;
}

static snd_pcm_sframes_t capture_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Capture* c = io->private_data;
    const char* data = (const char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    size_t left = size * CAPTURE_FRAME_BYTES;
    while (left > 0) {
        const ssize_t n = write(c->file, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -EIO;
        }
        data += n;
        left -= (size_t)n;
    }
    return (snd_pcm_sframes_t)size;
}

static int capture_close(snd_pcm_ioplug_t* io) {
    Capture* c = io->private_data;
    close(c->file);
    close(c->event);
    free(c);
    return 0;
}

static const snd_pcm_ioplug_callback_t capture_callbacks = {
    .start = capture_start,
    .stop = capture_stop,
    .pointer = capture_pointer,
    .transfer = capture_transfer,
    .close = capture_close,
};

static int capture_constrain(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
    if (err >= 0)
        err =
            snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, CAPTURE_RATE, CAPTURE_RATE);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 64 * 1024);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err;
}

SND_PCM_PLUGIN_DEFINE_FUNC(vaulted_capture) {
    (void)root;
    const char* path = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "file") && snd_config_get_string(n, &path) >= 0) continue;
        SNDERR("vaulted_capture: unknown field %s", id);
        return -EINVAL;
    }
    if (!path) {
        SNDERR("vaulted_capture: no file given");
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;

    Capture* c = calloc(1, sizeof *c);
    if (!c) return -ENOMEM;
    c->file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    c->event = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->file < 0 || c->event < 0) {
        SNDERR("vaulted_capture: cannot open %s", path);
        if (c->file >= 0) close(c->file);
        if (c->event >= 0) close(c->event);
        free(c);
        return -EIO;
    }
    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "vaulted capture";
    c->io.callback = &capture_callbacks;
    c->io.private_data = c;
    c->io.poll_fd = c->event;
    c->io.poll_events = POLLIN;
    c->io.mmap_rw = 0;
    c->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
    if (err < 0) {
        close(c->file);
        close(c->event);
        free(c);
        return err;
    }
    err = capture_constrain(&c->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&c->io);
        return err;
    }
    *pcmp = c->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(vaulted_capture);
