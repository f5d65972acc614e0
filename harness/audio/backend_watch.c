/* Preloaded into a program that plays through cubeb, for the tests of which
 * back ends it tries: hides one library from dlopen (RAFTLAMP_HIDE_LIBRARY,
 * a name as dlopen is given it), and notes each try of cubeb's JACK and
 * sndio back ends as a line in a file (RAFTLAMP_BACKEND_LOG), refusing it as
 * a machine with neither server would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void note(const char* what) {
    const char* log = getenv("RAFTLAMP_BACKEND_LOG");
    FILE* out = log ? fopen(log, "a") : NULL;
    if (out) {
        fprintf(out, "%s\n", what);
        fclose(out);
    }
}

void* dlopen(const char* file, int mode) {
    typedef void* (*Open)(const char*, int);
    static Open real;
    if (!real) {
        void* next = dlsym(RTLD_NEXT, "dlopen");
        memcpy(&real, &next, sizeof real); /* ISO C has no cast for it */
    }
    const char* hidden = getenv("RAFTLAMP_HIDE_LIBRARY");
    if (file && hidden && strcmp(file, hidden) == 0)
        return NULL;
    return real(file, mode);
}

/* libjack's and libsndio's opens, as cubeb calls them; JackFailure and
 * JackServerFailed. */
void* jack_client_open(const char* name, int options, int* status, ...) {
    (void)name;
    (void)options;
    note("jack");
    if (status)
        *status = 0x01 | 0x10;
    return NULL;
}

void* sio_open(const char* name, unsigned mode, int nonBlocking) {
    (void)name;
    (void)mode;
    (void)nonBlocking;
    note("sndio");
    return NULL;
}
