#include "audio/fake_cubeb.h"

#include <cubeb/cubeb.h>
#include <pthread.h>
#include <stdlib.h>

struct cubeb {
    int unused;
};

struct cubeb_stream {
    cubeb_data_callback data;
    void* user;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static cubeb_stream* started; /* the stream started last, until it stops */
static int held;

int cubeb_init(cubeb** context, char const* name, char const* backend) {
    static cubeb one;
    (void)name;
    (void)backend;
    *context = &one;
    return CUBEB_OK;
}

char const* cubeb_get_backend_id(cubeb* context) {
    (void)context;
    return "fake";
}

int cubeb_get_preferred_sample_rate(cubeb* context, uint32_t* rate) {
    (void)context;
    *rate = 48000;
    return CUBEB_OK;
}

int cubeb_stream_init(cubeb* context, cubeb_stream** stream, char const* name,
                      cubeb_devid inputDevice, cubeb_stream_params* inputParams,
                      cubeb_devid outputDevice, cubeb_stream_params* outputParams,
                      uint32_t latencyFrames, cubeb_data_callback data, cubeb_state_callback state,
                      void* user) {
    (void)context;
    (void)name;
    (void)inputDevice;
    (void)inputParams;
    (void)outputDevice;
    (void)outputParams;
    (void)latencyFrames;
    (void)state;
    cubeb_stream* made = calloc(1, sizeof *made);
    if (!made)
        return CUBEB_ERROR;
    made->data = data;
    made->user = user;
    *stream = made;
    return CUBEB_OK;
}

int cubeb_stream_start(cubeb_stream* stream) {
    pthread_mutex_lock(&lock);
    started = stream;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
    return CUBEB_OK;
}

int cubeb_stream_stop(cubeb_stream* stream) {
    pthread_mutex_lock(&lock);
    while (held)
        pthread_cond_wait(&changed, &lock);
    if (started == stream)
        started = NULL;
    pthread_mutex_unlock(&lock);
    return CUBEB_OK;
}

void cubeb_stream_destroy(cubeb_stream* stream) {
    free(stream);
}

int cubeb_stream_get_latency(cubeb_stream* stream, uint32_t* latency) {
    (void)stream;
    *latency = 0;
    return CUBEB_OK;
}

int cubeb_stream_get_input_latency(cubeb_stream* stream, uint32_t* latency) {
    (void)stream;
    (void)latency;
    return CUBEB_ERROR_NOT_SUPPORTED;
}

void cubeb_destroy(cubeb* context) {
    (void)context;
}

long fake_cubeb_render(short* out, long frames) {
    pthread_mutex_lock(&lock);
    while (!started)
        pthread_cond_wait(&changed, &lock);
    /* Held across the call, so that the stream is not stopped under it. */
    const long given = started->data(started, started->user, NULL, out, frames);
    pthread_mutex_unlock(&lock);
    return given;
}

void fake_cubeb_hold_stops(void) {
    pthread_mutex_lock(&lock);
    held = 1;
    pthread_mutex_unlock(&lock);
}
