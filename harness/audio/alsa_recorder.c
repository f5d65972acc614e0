/* An ALSA output device that takes 16-bit stereo at one rate only and writes
 * what it is given to a file: for the tests of a program whose device gives
 * another rate than the one asked for. It keeps a real device's pace: a
 * write waits until at most half a buffer is left to play. Its poll
 * descriptor (an empty pipe's writing end) is always ready, for programs
 * that poll before they write.
 *
 *   pcm_type.raftlamp_recorder { lib "/path/to/this.so" }
 *   pcm.!default { type raftlamp_recorder file "out.raw" rate 48000 }
 *
 * With `streams "streams.txt"` too, each opened device that is written to
 * adds a line there as it is first written to.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    FILE* out;
    char* streams; /* where each stream's first write is counted, or null */
    int pipe[2];
    snd_pcm_uframes_t written;
    struct timespec started;
} Recorder;

static double secondsSince(const struct timespec* t) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - t->tv_sec) + (double)(now.tv_nsec - t->tv_nsec) / 1e9;
}

static int recorderStart(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

static int recorderStop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

// Where playing has got to in the buffer: what was written, as fast as real
// time plays it, so that a program that fills the whole buffer at once sees
// it drain.
static snd_pcm_sframes_t recorderPointer(snd_pcm_ioplug_t* io) {
    const Recorder* r = io->private_data;
    if (r->written == 0)
        return 0;
    snd_pcm_uframes_t played = (snd_pcm_uframes_t)(secondsSince(&r->started) * io->rate);
    if (played > r->written)
        played = r->written;
    return (snd_pcm_sframes_t)(played % io->buffer_size);
}

static snd_pcm_sframes_t recorderTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Recorder* r = io->private_data;
    if (r->written == 0) {
        clock_gettime(CLOCK_MONOTONIC, &r->started);
        FILE* log = r->streams ? fopen(r->streams, "a") : NULL;
        if (log) {
            fputs("stream\n", log);
            fclose(log);
        }
    }
    // Half a buffer may wait to play: the pointer then never moves by a
    // whole buffer between two looks, which would look like no move at all.
    const double ahead = (double)r->written / io->rate - secondsSince(&r->started) -
                         (double)io->buffer_size / 2 / io->rate;
    if (ahead > 0) {
        const struct timespec wait = {(time_t)ahead, (long)((ahead - (double)(time_t)ahead) * 1e9)};
        nanosleep(&wait, NULL);
    }
    const char* frames = (const char*)areas->addr + (areas->first + areas->step * offset) / 8;
    if (fwrite(frames, 4, size, r->out) != size)
        return -EIO;
    fflush(r->out);
    r->written += size;
    return (snd_pcm_sframes_t)size;
}

static int recorderClose(snd_pcm_ioplug_t* io) {
    Recorder* r = io->private_data;
    fclose(r->out);
    close(r->pipe[0]);
    close(r->pipe[1]);
    free(r->streams);
    free(r);
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = recorderStart,
    .stop = recorderStop,
    .pointer = recorderPointer,
    .transfer = recorderTransfer,
    .close = recorderClose,
};

SND_PCM_PLUGIN_DEFINE_FUNC(raftlamp_recorder) {
    (void)root;
    const char* file = NULL;
    const char* streams = NULL;
    long rate = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (strcmp(id, "file") == 0)
            snd_config_get_string(entry, &file);
        else if (strcmp(id, "rate") == 0)
            snd_config_get_integer(entry, &rate);
        else if (strcmp(id, "streams") == 0)
            snd_config_get_string(entry, &streams);
    }
    if (!file || rate <= 0 || stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;

    Recorder* r = calloc(1, sizeof *r);
    if (!r)
        return -ENOMEM;
    r->out = fopen(file, "wb");
    if (!r->out) {
        free(r);
        return -errno;
    }
    if (streams && !(r->streams = strdup(streams))) {
        fclose(r->out);
        free(r);
        return -ENOMEM;
    }
    if (pipe(r->pipe) != 0) {
        const int error = errno;
        fclose(r->out);
        free(r->streams);
        free(r);
        return -error;
    }
    r->io.version = SND_PCM_IOPLUG_VERSION;
    r->io.name = "raftlamp recorder";
    r->io.callback = &callbacks;
    r->io.private_data = r;
    r->io.poll_fd = r->pipe[1];
    r->io.poll_events = POLLOUT;
    int err = snd_pcm_ioplug_create(&r->io, name, stream, mode);
    if (err < 0) {
        fclose(r->out);
        close(r->pipe[0]);
        close(r->pipe[1]);
        free(r->streams);
        free(r);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&r->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&r->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&r->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&r->io, SND_PCM_IOPLUG_HW_RATE, (unsigned)rate,
                                               (unsigned)rate)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&r->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&r->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256,
                                               1 << 20)) < 0 ||
        // At most 4096 frames: what fills it starts it, as ALSA starts a
        // device once its buffer is full.
        (err = snd_pcm_ioplug_set_param_minmax(&r->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 1024,
                                               4096 * 4)) < 0) {
        snd_pcm_ioplug_delete(&r->io);
        return err;
    }
    *pcmp = r->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(raftlamp_recorder)
