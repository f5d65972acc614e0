// Renders SECONDS of a song through one renderer, for counting instructions
// under callgrind: the library's render step or bare libopenmpt, set up alike.
// Instruction counts do not drift with the machine's load as times do.
//
//   valgrind --tool=callgrind bench_mixcount SONG library|openmpt [SECONDS]
#include "mixer.h"
#include "module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <ostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: bench_mixcount SONG library|openmpt [SECONDS]\n");
        return 2;
    }
    raftsound::Bytes bytes;
    if (!raftsound::readFile(argv[1], bytes))
        return 1;
    constexpr int rate = RAFTSOUND_RATE;
    // As much as the library reads of a song at once, so that both read alike.
    constexpr std::size_t frames = raftsound::Mixer::readFrames;
    const std::size_t buffers = std::size_t((argc > 3 ? std::atof(argv[3]) : 20.0) * rate / frames);

    if (std::strcmp(argv[2], "library") == 0) {
        raftsound::Mixer mixer;
        FMUSIC_SONG* song = mixer.loadBytes(bytes);
        if (!song || !mixer.play(song))
            return 1;
        std::vector<std::int16_t> out(2 * frames);
        for (std::size_t b = 0; b < buffers; ++b)
            mixer.render(out.data(), frames);
    } else {
        std::ostream quiet(nullptr);
        const std::map<std::string, std::string> ctls{{"load.skip_subsongs_init", "1"}};
        openmpt::module module(bytes, quiet, ctls);
        module.set_repeat_count(-1);
        std::vector<float> out(2 * frames);
        for (std::size_t b = 0; b < buffers; ++b)
            module.read_interleaved_stereo(rate, frames, out.data());
    }
    return 0;
}
