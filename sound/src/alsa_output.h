// ALSA's default device driven by the library's device thread itself, for
// the desktops reached through ALSA (pipewire-alsa, the pulse plugin, a
// card): cubeb's ALSA back end polls the device's descriptor and takes every
// wake for work, and on pipewire-alsa, whose descriptor stays ready, its
// thread then spins for as long as the song plays (a quarter to half a core,
// against under 1 % for alsa-lib's own wait, snd_pcm_wait, on the same
// route). Linux only; libasound is the one libcubeb brought.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace raftsound::device {

class AlsaOutput {
public:
    // Renders `frames` stereo 16-bit frames into `out`.
    using Fill = void (*)(void* out, long frames);

    AlsaOutput() = default;
    ~AlsaOutput() { close(); }
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Whether libasound is there to drive.
    static bool available();

    // The default device, 16-bit stereo at `rate`, or failing that at the
    // device's own rate, holding about `latencyFrames`. False, with the
    // reason in `why`, when none opens; nothing is left open then.
    bool open(int rate, unsigned latencyFrames, std::string* why);
    bool isOpen() const { return pcm != nullptr; }
    int rate() const { return openedRate; }
    int latencyMs() const { return latency; }

    // Writes whatever the device has room for, rendered by `fill`, until
    // `waitMs` have passed, sleeping in alsa-lib's wait between. False once
    // the stream failed (and could not be recovered).
    bool pump(int waitMs, Fill fill);

    // Drops what is queued and closes the device.
    void close();

private:
    // Frames rendered and written at a time, at most.
    static constexpr long chunkFrames = 1024;

    void* pcm = nullptr;
    int openedRate = 0;
    int latency = 0;
    unsigned long period = 0;
    std::array<std::int16_t, 2 * chunkFrames> chunk{};
};

} // namespace raftsound::device
