#include "output_library.h"

#include <cstdarg>
#include <string>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace raftsound::device {

namespace {

#if defined(_WIN32)
Cubeb loadCubeb() {
    Cubeb api;
    api.init = cubeb_init;
    api.backendId = cubeb_get_backend_id;
    api.preferredRate = cubeb_get_preferred_sample_rate;
    api.streamInit = cubeb_stream_init;
    api.start = cubeb_stream_start;
    api.stop = cubeb_stream_stop;
    api.streamDestroy = cubeb_stream_destroy;
    api.latency = cubeb_stream_get_latency;
    api.destroy = cubeb_destroy;
    return api;
}
#else
// Never closed: cubeb's threads may run until the process ends.
Cubeb loadCubeb() {
    Cubeb api;
    void* cubeb = dlopen(RAFTSOUND_CUBEB_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!cubeb) {
        const char* why = dlerror();
        api.error = std::string("cannot load " RAFTSOUND_CUBEB_SONAME) + (why ? ": " : "") +
                    (why ? why : "");
        return api;
    }
    if (!(bind(cubeb, api.init, "cubeb_init") &&
          bind(cubeb, api.backendId, "cubeb_get_backend_id") &&
          bind(cubeb, api.preferredRate, "cubeb_get_preferred_sample_rate") &&
          bind(cubeb, api.streamInit, "cubeb_stream_init") &&
          bind(cubeb, api.start, "cubeb_stream_start") &&
          bind(cubeb, api.stop, "cubeb_stream_stop") &&
          bind(cubeb, api.streamDestroy, "cubeb_stream_destroy") &&
          bind(cubeb, api.latency, "cubeb_stream_get_latency") &&
          bind(cubeb, api.destroy, "cubeb_destroy"))) {
        api = Cubeb{};
        api.error = RAFTSOUND_CUBEB_SONAME " lacks the calls the library makes";
        return api;
    }
    // Every libcubeb is .so.0 and has no symbol versions: its age is told by
    // a call it gained. The stream parameters' layout and the calls' forms
    // bound above are those of every libcubeb that has this one (2020 on,
    // Debian 12's and 13's); an older one would be handed a struct it reads
    // otherwise.
    if (!dlsym(cubeb, "cubeb_stream_get_input_latency")) {
        api = Cubeb{};
        api.error = RAFTSOUND_CUBEB_SONAME " is older than the library supports";
        return api;
    }
    // Only those cubeb brought: no back end of its own is loaded here.
    bind(dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD), api.alsaLocalErrors,
         "snd_lib_error_set_local");
    void* pulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!(bind(pulse, api.mainloopNew, "pa_mainloop_new") &&
          bind(pulse, api.mainloopApi, "pa_mainloop_get_api") &&
          bind(pulse, api.mainloopIterate, "pa_mainloop_iterate") &&
          bind(pulse, api.mainloopFree, "pa_mainloop_free") &&
          bind(pulse, api.contextNew, "pa_context_new") &&
          bind(pulse, api.contextConnect, "pa_context_connect") &&
          bind(pulse, api.contextState, "pa_context_get_state") &&
          bind(pulse, api.contextDisconnect, "pa_context_disconnect") &&
          bind(pulse, api.contextUnref, "pa_context_unref")))
        api.mainloopNew = nullptr; // no look for a server: cubeb's own order
    return api;
}
#endif

} // namespace

const Cubeb& api() {
    static const Cubeb* loaded = new Cubeb(loadCubeb()); // never destroyed, as Shared
    return *loaded;
}

#if !defined(_WIN32)
// ALSA writes every failure of every try to standard error (an unknown
// device, a server its plugin cannot reach); a lost server would fill it.
// Kept quiet on the device thread and the stream's thread alone: the
// program's own ALSA calls, and its own error handler, are its business.
namespace {
void quietAlsa(const char*, int, const char*, int, const char*, va_list) {}
} // namespace
void quietenAlsa() {
    if (const auto setLocal = api().alsaLocalErrors)
        setLocal(quietAlsa);
}
#endif

namespace {

#if !defined(_WIN32)
// Whether a PulseAudio server takes a connection where libpulse looks for
// one (the socket accepting it is enough), or false when libpulse is not
// there to ask.
bool pulseServerThere(const Cubeb& api) {
    if (!api.mainloopNew)
        return false;
    pa_mainloop* loop = api.mainloopNew();
    if (!loop)
        return false;
    pa_context* context = api.contextNew(api.mainloopApi(loop), "Raftlamp");
    bool there = false;
    if (context && api.contextConnect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
        for (;;) {
            const pa_context_state_t state = api.contextState(context);
            if (state != PA_CONTEXT_UNCONNECTED && state != PA_CONTEXT_CONNECTING) {
                there = PA_CONTEXT_IS_GOOD(state);
                break;
            }
            if (api.mainloopIterate(loop, 1, nullptr) < 0)
                break;
        }
        api.contextDisconnect(context);
    }
    if (context)
        api.contextUnref(context);
    api.mainloopFree(loop);
    return there;
}
#endif

} // namespace

// The back end cubeb tries first; it goes on with its others in its own
// order (PulseAudio, JACK, sndio, ALSA) if that one fails. The desktops
// played on reach PulseAudio or PipeWire straight or through ALSA; with no
// PulseAudio server, JACK's try alone took 4 to 5 ms and grew the process by
// 5.7 MB (libjack's metadata database in /dev/shm), and sndio's found
// nothing either. So ALSA, whose context always opens, comes first then.
const char* firstBackend(const Cubeb& api) {
#if defined(_WIN32)
    (void)api;
    return nullptr;
#else
    if (!api.mainloopNew)
        return nullptr;
    return pulseServerThere(api) ? "pulse" : "alsa";
#endif
}

} // namespace raftsound::device
