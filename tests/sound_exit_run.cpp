// A host linked with a libcubeb of the tests' own (harness/audio/fake_cubeb.h),
// whose stream renders only when this host asks, and whose stop never
// returns once the song is heard, as on a stalled server: the library's exit
// handler gives up on the device thread, and the output's callback can still
// run after it. An exit handler of the host's own, registered before the
// library's and so run after it, has the callback render on.
//
//   sound_exit_run SONG   "heard", once the song renders; then, after the
//                         library's exit handler, "after the exit: silence"
//                         or "after the exit: sound"
#include "audio/fake_cubeb.h"
#include "tuning.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <raftsound.h>

namespace {

constexpr long bufferFrames = RAFTSOUND_BUFFER_FRAMES;
bool heard = false;

// Renders one buffer; whether it held any sound.
bool renderSound() {
    std::array<short, 2 * bufferFrames> buffer{};
    fake_cubeb_render(buffer.data(), bufferFrames);
    for (short sample : buffer)
        if (sample != 0)
            return true;
    return false;
}

void afterTheLibrarysExit() {
    if (!heard)
        return;
    // The buffer the feed had begun before the exit may still come out.
    renderSound();
    bool sound = false;
    for (long frames = 0; frames < RAFTSOUND_RATE; frames += bufferFrames)
        sound = renderSound() || sound;
    std::printf("after the exit: %s\n", sound ? "sound" : "silence");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return EXIT_FAILURE;
    std::atexit(afterTheLibrarysExit);
    if (!FSOUND_Init(RAFTSOUND_RATE, 32, 0)) {
        std::printf("no device\n");
        return EXIT_FAILURE;
    }
    FMUSIC_SONG* song = FMUSIC_LoadSong(argv[1]);
    if (!song || !FMUSIC_PlaySong(song)) {
        std::printf("no song\n");
        return EXIT_FAILURE;
    }
    // Ten seconds of the song at most, for its first sound.
    for (long frames = 0; !heard && frames < 10L * RAFTSOUND_RATE; frames += bufferFrames)
        heard = renderSound();
    std::printf("%s\n", heard ? "heard" : "never heard");
    std::fflush(stdout);
    fake_cubeb_hold_stops();
    std::exit(EXIT_SUCCESS);
}
