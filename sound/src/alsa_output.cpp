/*
 * Plays 16-bit stereo on ALSA's default device through function pointers found at run time in an
 * already loaded libasound. open() settles on a rate and stores the handle only once everything
 * succeeded, so a null handle means closed to pump() and close(). pump() is then called again and
 * again: each call pulls frames from its fill callback into one chunk buffer and writes them until
 * its time is up or the stream is lost. After a false from pump() the handle is still held, and
 * close() or the next open() releases it.
 */
#include "alsa_output.h"

#include "output_library.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dlfcn.h>

namespace raftsound::device {

namespace {

// alsa-lib's calls, from the libasound libcubeb brought (never loaded here
// on its own, never unloaded).
struct Alsa {
    // The types come from alsa-lib's header, so the compiler checks each call while nothing here
    // links against the library.
    decltype(&snd_pcm_open) open = nullptr;
    decltype(&snd_pcm_set_params) setParams = nullptr;
    decltype(&snd_pcm_get_params) getParams = nullptr;
    decltype(&snd_pcm_hw_params_malloc) hwMalloc = nullptr;
    decltype(&snd_pcm_hw_params_free) hwFree = nullptr;
    decltype(&snd_pcm_hw_params_any) hwAny = nullptr;
    decltype(&snd_pcm_hw_params_get_rate) hwGetRate = nullptr;
    decltype(&snd_pcm_hw_params_set_rate_near) hwSetRateNear = nullptr;
    decltype(&snd_pcm_avail_update) availUpdate = nullptr;
    decltype(&snd_pcm_writei) writei = nullptr;
    decltype(&snd_pcm_wait) wait = nullptr;
    decltype(&snd_pcm_recover) recover = nullptr;
    decltype(&snd_pcm_drop) drop = nullptr;
    decltype(&snd_pcm_state) state = nullptr;
    decltype(&snd_pcm_start) start = nullptr;
    decltype(&snd_pcm_close) close = nullptr;
    decltype(&snd_strerror) strerror = nullptr;
    // True only when every pointer above was found; nothing may be called through the table
    // otherwise.
    bool loaded = false;
};

const Alsa& alsa() {
    static const Alsa* api = [] {
        auto* a = new Alsa; // never destroyed: used until the process ends
        // RTLD_NOLOAD finds the library only if the process already has it. The answer is kept for
        // good, so a first call made before libcubeb is loaded would leave the route unavailable
        // until the process ends.
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
        a->loaded = lib && bind(lib, a->open, "snd_pcm_open") &&
                    bind(lib, a->setParams, "snd_pcm_set_params") &&
                    bind(lib, a->getParams, "snd_pcm_get_params") &&
                    bind(lib, a->hwMalloc, "snd_pcm_hw_params_malloc") &&
                    bind(lib, a->hwFree, "snd_pcm_hw_params_free") &&
                    bind(lib, a->hwAny, "snd_pcm_hw_params_any") &&
                    bind(lib, a->hwGetRate, "snd_pcm_hw_params_get_rate") &&
                    bind(lib, a->hwSetRateNear, "snd_pcm_hw_params_set_rate_near") &&
                    bind(lib, a->availUpdate, "snd_pcm_avail_update") &&
                    bind(lib, a->writei, "snd_pcm_writei") && bind(lib, a->wait, "snd_pcm_wait") &&
                    bind(lib, a->recover, "snd_pcm_recover") &&
                    bind(lib, a->drop, "snd_pcm_drop") && bind(lib, a->state, "snd_pcm_state") &&
                    bind(lib, a->start, "snd_pcm_start") && bind(lib, a->close, "snd_pcm_close") &&
                    bind(lib, a->strerror, "snd_strerror");
        return a;
    }();
    return *api;
}

snd_pcm_t* handle(void* pcm) {
    return static_cast<snd_pcm_t*>(pcm);
}

// The rate the default device plays without resampling, as cubeb asks it.
bool deviceRate(const Alsa& a, unsigned* rate) {
    snd_pcm_t* pcm = nullptr;
    if (a.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK,
               SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_RESAMPLE) < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    bool found = false;
    if (a.hwMalloc(&params) == 0) {
        int dir = 0;
        if (a.hwAny(pcm, params) >= 0) {
            // Succeeds only when the device leaves a single rate possible. Otherwise the rate
            // nearest 44100 is taken and written back: a device offering 48000 and 96000 gives
            // 48000.
            found = a.hwGetRate(params, rate, &dir) >= 0;
            if (!found) {
                *rate = 44100;
                found = a.hwSetRateNear(pcm, params, rate, nullptr) >= 0;
            }
        }
        a.hwFree(params);
    }
    a.close(pcm);
    return found;
}

} // namespace

bool AlsaOutput::available() {
    return alsa().loaded;
}

bool AlsaOutput::open(int rate, unsigned latencyFrames, std::string* why) {
    // Releases the stream of an earlier open, whose handle would otherwise be overwritten.
    close();
    const Alsa& a = alsa();
    if (!a.loaded) {
        *why = "libasound lacks the calls the library makes";
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a full buffer makes writei return -EAGAIN and the waiting stays in
    // pump(), where it is bounded.
    int result = a.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) {
        *why = std::string("ALSA's default device does not open: ") + a.strerror(result);
        return false;
    }
    const auto tryRate = [&](unsigned r) {
        // Frames to microseconds: 3072 at 48000 Hz give 64000. From 4295 frames on the product no
        // longer fits 32 bits.
        const auto us = unsigned(std::uint64_t(latencyFrames) * 1000000 / r);
        return a.setParams(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, r, 1, us);
    };
    unsigned given = unsigned(rate);
    result = tryRate(given);
    unsigned preferred = 0;
    // A second try is worth making only at another rate, and only at a plausible one; `given` then
    // names the rate the error message reports.
    if (result < 0 && deviceRate(a, &preferred) && preferred >= 8000 && preferred <= 192000 &&
        preferred != given) {
        given = preferred;
        result = tryRate(given);
    }
    snd_pcm_uframes_t buffer = 0, periodFrames = 0;
    if (result >= 0)
        result = a.getParams(pcm, &buffer, &periodFrames);
    if (result < 0) {
        *why = "ALSA's default device refused a " + std::to_string(given) +
               " Hz stereo stream: " + a.strerror(result);
        a.close(pcm);
        return false;
    }
    // Until here the local handle hides the member, so a failed open leaves isOpen() false.
    this->pcm = pcm;
    openedRate = int(given);
    // From the buffer ALSA granted, which may differ from the one asked for.
    latency = int(std::uint64_t(buffer) * 1000 / given);
    period = std::max<unsigned long>(1, std::min<unsigned long>(periodFrames, chunkFrames));
    return true;
}

bool AlsaOutput::pump(int waitMs, Fill fill) {
    const Alsa& a = alsa();
    snd_pcm_t* pcm = handle(this->pcm);
    if (!pcm)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // An underrun (a busy machine) is recovered and written on; one that
    // cannot be recovered is a stream lost, and so is a device that fails
    // again and again, or whose wait returns far more often than its periods
    // allow (a plugin whose server is gone): a healthy one wakes a few times
    // a look.
    constexpr int mostRecoveries = 32, mostIdleWakes = 1000;
    int recovered = 0, idle = 0;
    // The count covers the whole call: the 33rd error ends the stream even if each before it was
    // recovered.
    const auto recover = [&](long error) {
        return ++recovered <= mostRecoveries && a.recover(pcm, int(error), 1) >= 0;
    };
    for (;;) {
        // Checked before rendering, so a chunk is begun only while time is left.
        if (Clock::now() >= deadline)
            return true;
        const snd_pcm_sframes_t room = a.availUpdate(pcm);
        if (room < 0) {
            if (!recover(room))
                return false;
            continue;
        }
        // All the room there is: a stream prepared again after an underrun
        // starts only once its buffer is full.
        if (room > 0) {
            const long frames = std::min<long>(room, chunkFrames);
            fill(chunk.data(), frames);
            long at = 0;
            // A rendered chunk is written to its end even past the deadline, since leaving early
            // would lose frames the song has already moved past. After a short write of 600 of
            // 1024 frames, the next starts at sample 1200 with 424 to go.
            while (at < frames) {
                const snd_pcm_sframes_t wrote =
                    a.writei(pcm, chunk.data() + 2 * at, snd_pcm_uframes_t(frames - at));
                // Taken before the other errors because snd_pcm_recover does not handle it and
                // would hand it back as a failure.
                if (wrote == -EAGAIN) {
                    if (++idle > mostIdleWakes)
                        return false;
                    a.wait(pcm, 10);
                    continue;
                }
                if (wrote < 0) {
                    if (!recover(wrote))
                        return false;
                    continue;
                }
                at += wrote;
            }
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Less than a millisecond left counts as none. A negative timeout would let snd_pcm_wait
        // sleep without limit.
        if (left <= 0)
            return true;
        const int ready = a.wait(pcm, int(left));
        if (ready < 0 && !recover(ready))
            return false;
        // Shares its count with the full-buffer waits above, and successful writes do not reset
        // it.
        if (ready > 0 && ++idle > mostIdleWakes)
            return false;
        // Full, yet not started (a device whose start threshold its buffer
        // never reaches): started by hand.
        if (ready == 0 && a.state(pcm) == SND_PCM_STATE_PREPARED)
            a.start(pcm);
    }
}

void AlsaOutput::close() {
    if (!pcm)
        return;
    const Alsa& a = alsa();
    // Discards the queued frames, so closing does not wait for them to play.
    a.drop(handle(pcm));
    a.close(handle(pcm));
    // Makes a second close, such as the destructor's, do nothing.
    pcm = nullptr;
}

} // namespace raftsound::device
