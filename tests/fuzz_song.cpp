// One input is one song file: load it from bytes and drive it through every
// state the player has, rendering in between, as the audio callback would.
// Besides crashes, it checks what a player promises: a song it loads renders
// without throwing, and stopped or paused it gives exact zeros.
#include "mixer.h"
#include "module.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t rate = RAFTSOUND_RATE;

std::int16_t buffer[2 * rate];

void renderFrames(raftsound::Mixer& mixer, std::size_t frames) {
    // The mixer reads the song in its own passes, as the audio callback does.
    mixer.render(buffer, frames);
}

// A broken promise is a fault like a crash: libFuzzer keeps the input.
void require(bool kept, const char* promise) {
    if (kept)
        return;
    std::printf("broken: %s\n", promise);
    std::fflush(stdout);
    std::abort();
}

// Renders over stale values, which must all become zeros.
bool rendersSilence(raftsound::Mixer& mixer, std::size_t frames) {
    std::fill_n(buffer, 2 * frames, std::int16_t(0x5555));
    renderFrames(mixer, frames);
    return std::all_of(buffer, buffer + 2 * frames, [](std::int16_t v) { return v == 0; });
}

// The mixer turns a throwing song silent, which would hide the throw: read
// the same module directly and let anything thrown end the run.
void rendersWithoutThrowing(const raftsound::Bytes& bytes) {
    const auto module = raftsound::openModule(bytes);
    require(module != nullptr, "a song that loads opens again from its bytes");
    std::vector<float> out(2 * raftsound::Mixer::chunkFrames);
    for (std::size_t done = 0; done < rate; done += raftsound::Mixer::chunkFrames)
        module->read_interleaved_stereo(int(rate), raftsound::Mixer::chunkFrames, out.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const raftsound::Bytes bytes(data, data + size);
    raftsound::Mixer mixer;
    FMUSIC_SONG* song = mixer.loadBytes(bytes);
    if (!song)
        return 0;
    rendersWithoutThrowing(bytes);
    mixer.play(song);
    renderFrames(mixer, rate);
    mixer.setPaused(song, true);
    require(rendersSilence(mixer, 2048), "paused, the song is silent");
    mixer.setPaused(song, false);
    renderFrames(mixer, 4096);
    mixer.stop(song);
    require(rendersSilence(mixer, 1024), "stopped, the song is silent");
    // A second play builds a fresh module from the same bytes.
    mixer.play(song);
    mixer.setVolume(song, 300);
    renderFrames(mixer, 4096);
    mixer.setVolume(song, 0);
    require(rendersSilence(mixer, 1500), "at volume 0, the song is silent");
    return 0;
}
