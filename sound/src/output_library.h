// The output library: libcubeb, loaded at run time on Linux, and the look
// for a PulseAudio server that picks cubeb's first back end. Internal.
#pragma once

#include <cubeb/cubeb.h>
#include <string>
#if !defined(_WIN32)
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#endif

namespace raftsound::device {

// cubeb's calls. On Linux libcubeb is loaded at run time, off the program's
// thread: linked, it and the back ends it links (libpulse, libjack with
// libdb, libsndio, libasound, libspeexdsp) cost the program's start 2.6 to
// 3.1 ms in the dynamic loader before main. Elsewhere cubeb is linked in.
struct Cubeb {
    decltype(&cubeb_init) init = nullptr;
    decltype(&cubeb_get_backend_id) backendId = nullptr;
    decltype(&cubeb_get_preferred_sample_rate) preferredRate = nullptr;
    decltype(&cubeb_stream_init) streamInit = nullptr;
    decltype(&cubeb_stream_start) start = nullptr;
    decltype(&cubeb_stream_stop) stop = nullptr;
    decltype(&cubeb_stream_destroy) streamDestroy = nullptr;
    decltype(&cubeb_stream_get_latency) latency = nullptr;
    decltype(&cubeb_destroy) destroy = nullptr;
    std::string error; // why cubeb is missing
#if !defined(_WIN32)
    // Of the back ends' libraries that libcubeb brought, when it did: ALSA's
    // to quieten it on the threads of ours and cubeb's, libpulse's to look
    // for a server first.
    decltype(&snd_lib_error_set_local) alsaLocalErrors = nullptr;
    decltype(&pa_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_mainloop_get_api) mainloopApi = nullptr;
    decltype(&pa_mainloop_iterate) mainloopIterate = nullptr;
    decltype(&pa_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_get_state) contextState = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
#endif
};

// cubeb's calls, loaded once (never unloaded: cubeb's threads may run until
// the process ends).
const Cubeb& api();

// The back end cubeb is to try first, or null for cubeb's own order.
const char* firstBackend(const Cubeb& api);

#if !defined(_WIN32)
// Points `fn` at `name` in a library loaded at run time; false, with `fn`
// null, when the library or the call is not there.
template <typename Fn> bool bind(void* library, Fn& fn, const char* name) {
    fn = library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
    return fn != nullptr;
}

// Keeps ALSA's failures off standard error on the calling thread.
void quietenAlsa();
#endif

} // namespace raftsound::device
