// One input is one song file: load it from bytes and drive it through every
// state the player has, rendering in between, as the audio callback would.
#include "mixer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t rate = 44100;

void renderFrames(raftsound::Mixer& mixer, std::size_t frames) {
    // The mixer reads the song in its own passes, as the audio callback does.
    static std::int16_t buffer[2 * rate];
    mixer.render(buffer, frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* first = reinterpret_cast<const std::byte*>(data);
    raftsound::Mixer mixer;
    FMUSIC_SONG* song = mixer.loadBytes(std::vector<std::byte>(first, first + size));
    if (!song)
        return 0;
    mixer.play(song);
    renderFrames(mixer, rate);
    mixer.setPaused(song, true);
    renderFrames(mixer, 2048);
    mixer.setPaused(song, false);
    renderFrames(mixer, 4096);
    mixer.stop(song);
    renderFrames(mixer, 1024);
    // A second play builds a fresh module from the same bytes.
    mixer.play(song);
    mixer.setVolume(song, 300);
    renderFrames(mixer, 4096);
    mixer.setVolume(song, 64);
    renderFrames(mixer, 1500);
    return 0;
}
