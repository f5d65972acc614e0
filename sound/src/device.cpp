// The system's audio output: through cubeb (PulseAudio on Linux; WASAPI or
// WinMM on Windows) or ALSA driven by the device thread (alsa_output.h),
// opened, watched, reopened and closed on a thread of the library's, as
// output_policy.h rules (the watchdog, the back-off). Nothing a device or its
// server does (an open that never returns, a stream that never stops, a server that went away) can
// hold up the caller's thread, SDL_Quit or the exit: SDL's audio is never
// started, and the exit waits for the device thread a bounded time only.
// The rules for the threads and locks are in device.h.
#include "device.h"

#include "device_state.h"
#include "module.h"
#include "output_library.h"
#include "output_policy.h"
#if !defined(_WIN32)
#include "alsa_output.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cubeb/cubeb.h>
#include <mutex>
#include <string>
#include <system_error>
#if defined(_WIN32)
#include <objbase.h>
#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

namespace raftsound::device {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if !defined(_WIN32)
sigset_t asynchronousSignals();
#endif

long dataCallback(cubeb_stream*, void*, const void*, void* out, long frames) {
    Shared& s = shared();
#if !defined(_WIN32)
    // The decoder runs here: a fault it raises must reach the process's
    // handlers. libpulse's thread blocks every signal, those too.
    thread_local bool masked = false;
    if (!masked) {
        const sigset_t blocked = asynchronousSignals();
        pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
        quietenAlsa();
        masked = true;
    }
    if (!s.clockKnown.load(std::memory_order_acquire)) {
        clockid_t clock;
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
            s.callbackClock.store(clock, std::memory_order_relaxed);
            s.clockKnown.store(true, std::memory_order_release);
        }
    }
#endif
    lock();
    s.feed->fill(static_cast<std::int16_t*>(out), std::size_t(frames));
    unlock();
    s.frames.fetch_add(std::uint64_t(frames), std::memory_order_relaxed);
    s.lastFill.store(nowMs(), std::memory_order_relaxed);
    return frames;
}

void stateCallback(cubeb_stream*, void*, cubeb_state state) {
    if (state == CUBEB_STATE_ERROR)
        shared().failed = true;
}

#if !defined(_WIN32)
// What the device thread and every thread it makes leave to the program's
// own: everything but the signals a fault raises on the faulting thread.
sigset_t asynchronousSignals() {
    sigset_t set;
    sigfillset(&set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigdelset(&set, fault);
    return set;
}

#endif

// One cubeb context with its started stream, or (on the ALSA route) ALSA's
// device driven by the device thread; and what the stream is: the rate it
// opened at, which the songs render at, and its latency.
struct Stream {
    cubeb* context = nullptr;
    cubeb_stream* stream = nullptr;
#if !defined(_WIN32)
    AlsaOutput alsa;
#endif
    int rate = 0;
    int latencyMs = 0;

    void forget() {
        context = nullptr;
        stream = nullptr;
        rate = latencyMs = 0;
    }
};

#if !defined(_WIN32)
void alsaFill(void* out, long frames) {
    dataCallback(nullptr, nullptr, nullptr, out, frames);
}

// The ALSA route, without cubeb (alsa_output.h says why).
bool openAlsa(Shared& s, Stream& out, std::string* why) {
    if (!out.alsa.open(s.rate, latencyFrames, why))
        return false;
    out.rate = out.alsa.rate();
    out.latencyMs = out.alsa.latencyMs();
    s.mixer->setRate(out.rate);
    return true;
}
#endif

std::string describeTry(cubeb* context, int rate, int result) {
    return std::string(context ? api().backendId(context) : "no sound back end") + " refused a " +
           std::to_string(rate) + " Hz stereo stream (cubeb error " + std::to_string(result) + ")";
}

// One try, on the device thread, to open the output without starting it: at
// the rate asked, or failing that at the one the output prefers (a device of
// one rate). The mixer's rate is set once, to the one that opened, before the
// stream starts: a song's read-ahead is kept whenever that rate is the one it
// already renders at. On failure nothing is left open.
bool openNow(Shared& s, Stream& out, std::string* why) {
#if !defined(_WIN32)
    s.clockKnown = false; // the new stream's callback may run on another thread
#endif
    const Cubeb& cubeb = api();
    if (!cubeb.init) {
        *why = cubeb.error;
        return false;
    }
    const char* first = firstBackend(cubeb);
#if !defined(_WIN32)
    if (first && std::string(first) == "alsa" && AlsaOutput::available())
        return openAlsa(s, out, why);
#endif
    if (cubeb.init(&out.context, "Raftlamp", first) != CUBEB_OK) {
        out.context = nullptr;
        *why = "no sound output answers";
        return false;
    }
    cubeb_stream_params params{};
    params.format = CUBEB_SAMPLE_S16NE;
    params.rate = std::uint32_t(s.rate);
    params.channels = 2;
    params.layout = CUBEB_LAYOUT_STEREO;
    params.prefs = CUBEB_STREAM_PREF_NONE;
    const auto tryRate = [&](std::uint32_t rate) {
        params.rate = rate;
        return cubeb.streamInit(out.context, &out.stream, "Raftlamp", nullptr, nullptr, nullptr,
                                &params, latencyFrames, dataCallback, stateCallback, nullptr);
    };
    int result = tryRate(std::uint32_t(s.rate));
    std::uint32_t preferred = 0;
    if (result != CUBEB_OK && cubeb.preferredRate(out.context, &preferred) == CUBEB_OK &&
        preferred >= 8000 && preferred <= 192000 && preferred != std::uint32_t(s.rate))
        result = tryRate(preferred);
    if (result == CUBEB_OK) {
        out.rate = int(params.rate);
        std::uint32_t latency = 0;
        if (cubeb.latency(out.stream, &latency) == CUBEB_OK)
            out.latencyMs =
                int(std::min<std::uint64_t>(std::uint64_t(latency) * 1000 / params.rate, 60000));
        s.mixer->setRate(out.rate);
        return true;
    }
    *why = describeTry(out.context, int(params.rate), result);
    cubeb.destroy(out.context);
    out.forget();
    return false;
}

// Starts an opened stream: its first request renders the song that plays.
// On the ALSA route the first write is the start, made by watch().
bool startNow(Shared& s, Stream& out, std::string* why) {
    s.failed = false;
    s.lastFill = nowMs();
#if !defined(_WIN32)
    if (out.alsa.isOpen())
        return true;
#endif
    const int result = api().start(out.stream);
    if (result == CUBEB_OK)
        return true;
    *why = api().backendId(out.context) + std::string(" did not start its stream (cubeb error ") +
           std::to_string(result) + ")";
    return false;
}

// May wait on a stalled server for good; the exit does not wait for it.
void closeNow(Stream& stream) {
    const Cubeb& cubeb = api();
#if !defined(_WIN32)
    if (stream.alsa.isOpen()) {
        stream.alsa.close();
        stream.forget();
        return;
    }
#endif
    cubeb.stop(stream.stream);
    cubeb.streamDestroy(stream.stream);
    cubeb.destroy(stream.context);
    stream.forget();
}

// The callback's thread's CPU time in milliseconds, or -1 while unknown.
std::int64_t callbackCpuMs(Shared& s) {
#if defined(_WIN32)
    (void)s;
    return -1;
#else
    timespec t{};
    if (!s.clockKnown.load(std::memory_order_acquire) ||
        clock_gettime(s.callbackClock.load(std::memory_order_relaxed), &t) != 0)
        return -1;
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
#endif
}

// Watches a started stream until the process exits or the watchdog
// (output_policy.h) finds it lost. True when it played healthyMs first.
bool watch(Shared& s, Stream& stream, std::unique_lock<std::mutex>& hold) {
    // Only a back end's own thread can spin unseen.
#if defined(_WIN32)
    const bool watchesSpin = true;
#else
    const bool watchesSpin = !stream.alsa.isOpen();
#endif
    Watchdog watchdog(nowMs(), s.frames, stream.rate, stream.latencyMs, watchesSpin);
    while (!s.quit) {
#if !defined(_WIN32)
        if (stream.alsa.isOpen()) {
            // The device thread writes the stream itself between looks; the
            // quit is seen after the look's write at the latest.
            hold.unlock();
            const bool playing = stream.alsa.pump(watchMs, alsaFill);
            hold.lock();
            if (!playing)
                s.failed = true;
        } else
#endif
            s.changed.wait_for(hold, milliseconds(watchMs), [&] { return s.quit; });
        Look seen;
        seen.now = nowMs();
        seen.frames = s.frames;
        seen.lastFill = s.lastFill;
        seen.failed = s.failed;
        seen.cpuMs = callbackCpuMs(s);
        if (watchdog.look(seen) != Verdict::playing)
            break;
    }
    return watchdog.healthy();
}

// Prepares what the caller's thread would otherwise wait for, then opens a
// device once FSOUND_Init asks and keeps one open until the process exits,
// with a growing pause between tries; the mixer keeps every song's place,
// state and volume meanwhile. A stream starts once a song has played.
void run() {
#if defined(_WIN32)
    CoInitializeEx(nullptr, COINIT_MULTITHREADED); // for WASAPI
#endif
    // cubeb first: loading it holds the dynamic loader's lock for
    // milliseconds, and the program takes that lock briefly as it loads its
    // picture, but for longer as SDL starts, some 10 ms on, when the tables
    // would have put the load.
    api();
#if !defined(_WIN32)
    quietenAlsa();
#endif
    warmUp();
    Shared& s = shared();
    Retries retries;
    std::unique_lock<std::mutex> hold(s.lock);
    s.prepared = true;
    s.changed.notify_all();
    s.changed.wait(hold, [&] { return s.quit || s.rate != 0; });
    while (!s.quit) {
        hold.unlock();
        Stream stream;
        std::string why;
        const bool opened = openNow(s, stream, &why);
        hold.lock();
        s.answered = true;
        s.status = opened ? Status::open : Status::failed;
        s.error = why;
        s.changed.notify_all();
        int wait = 0;
        if (opened) {
            s.changed.wait(hold, [&] { return s.quit || s.play; });
            bool started = false;
            if (!s.quit) {
                hold.unlock();
                started = startNow(s, stream, &why);
                hold.lock();
                if (!started) {
                    s.status = Status::failed;
                    s.error = why;
                }
            }
            const std::int64_t startedAt = nowMs();
            const bool healthy = started && watch(s, stream, hold);
            wait = retries.next(nowMs() - startedAt, healthy);
            if (started && !s.quit)
                s.status = Status::opening;
            hold.unlock();
            closeNow(stream);
            hold.lock();
        } else
            wait = retries.next(-1, false);
        if (s.changed.wait_for(hold, milliseconds(wait), [&] { return s.quit; }))
            break;
    }
    s.closed = true;
    s.changed.notify_all();
}

// The one thread, made once per process (again in a forked child that asks
// for a device): false when the handlers or the thread cannot be made, with
// the reason in `why`. Called with the state lock held.
bool startRunning(Shared& s, std::string* why) {
    if (s.running)
        return true;
    if (!registerHandlers()) {
        *why = "cannot register the audio device's handlers";
        return false;
    }
    s.prepared = s.answered = s.closed = false;
    if (const int error = startThread(run, &s.worker)) {
        *why = std::generic_category().message(error);
        return false;
    }
    s.running = true;
    return true;
}

} // namespace

int startThread(void (*body)(), pthread_t* made) {
#if !defined(_WIN32)
    // The mask the new thread starts with is its creator's.
    struct Masked {
        sigset_t before;
        Masked() {
            const sigset_t blocked = asynchronousSignals();
            pthread_sigmask(SIG_BLOCK, &blocked, &before);
        }
        ~Masked() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    } masked;
#endif
    // The body travels in the argument itself, as POSIX lets a function's
    // address do.
    const auto trampoline = [](void* start) -> void* {
        reinterpret_cast<void (*)()>(start)();
        return nullptr;
    };
    return pthread_create(made, nullptr, trampoline, reinterpret_cast<void*>(body));
}

void lock() {
    mixLock().lock();
}

void unlock() {
    mixLock().unlock();
}

void prepare() noexcept {
    Shared& s = shared();
    try {
        std::string why;
        const std::lock_guard<std::mutex> hold(s.lock);
        startRunning(s, &why);
    } catch (...) {
        // No thread: FSOUND_Init tries again and says why.
    }
}

void waitPrepared() {
    Shared& s = shared();
    std::unique_lock<std::mutex> hold(s.lock);
    s.changed.wait(hold, [&] { return s.prepared || !s.running || s.quit; });
}

bool open(Mixer& mixer, int rate, std::string* why) {
    Shared& s = shared();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.quit) {
        *why = "the process is exiting";
        return false;
    }
    if (!registerExit()) {
        *why = "cannot register the audio device's close at exit";
        return false;
    }
    if (!startRunning(s, why))
        return false;
    if (!s.rate) {
        if (!s.feed)
            s.feed = new Feed(mixer); // never destroyed, as the mixer
        s.mixer = &mixer;
        s.rate = rate;
        s.status = Status::opening;
        s.error.clear();
        s.changed.notify_all();
        s.changed.wait_for(hold, milliseconds(openWaitMs), [&] { return s.answered; });
    }
    if (s.status == Status::failed) {
        *why = "cannot open the audio device: " + s.error;
        return false;
    }
    return true;
}

void play() {
    Shared& s = shared();
    if (s.play)
        return;
    const std::lock_guard<std::mutex> hold(s.lock);
    s.play = true;
    s.changed.notify_all();
}

} // namespace raftsound::device
