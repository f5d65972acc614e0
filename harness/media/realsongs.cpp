// Songs from elsewhere against libopenmpt: for each file given, whether
// libopenmpt opens it, whether the library loads it, and whether the first
// ten seconds the library renders equal libopenmpt's, sample for sample.
// Exits with 1 on any disagreement. Run by tools/realsongs.sh DIR.
#include "media/songs.h"
#include "mixer.h"
#include "module.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

constexpr int rate = RAFTSOUND_RATE;
constexpr std::size_t frames = 10 * rate;

struct Verdict {
    bool opens = false;
    bool loads = false;
    bool same = false;
    std::size_t firstDifference = 0; // in frames, when not the same
    std::size_t ends = 0;            // frames libopenmpt renders, at most ten seconds
};

Verdict judge(const char* path) {
    Verdict v;
    if (const auto bytes = harness::readFile(path)) {
        v.opens = harness::libopenmptOpens(*bytes);
        raftsound::Mixer mixer;
        FMUSIC_SONG* song = mixer.load(path);
        v.loads = song != nullptr;
        if (v.loads && v.opens) {
            mixer.play(song);
            std::vector<std::int16_t> out(2 * frames);
            mixer.render(out.data(), frames);
            std::vector<std::int16_t> want =
                harness::toInt16(harness::openmptLooped(*bytes, rate, frames));
            // A song that stops itself (speed 0, say) ends libopenmpt's
            // render; the library goes on with silence.
            v.ends = want.size() / 2;
            want.resize(out.size(), 0);
            const auto at = std::mismatch(out.begin(), out.end(), want.begin(), want.end());
            v.same = at.first == out.end() && at.second == want.end();
            v.firstDifference = std::size_t(at.first - out.begin()) / 2;
        }
    }
    return v;
}

} // namespace

int main(int argc, char** argv) {
    int opened = 0, loaded = 0, same = 0, mismatches = 0;
    std::printf("file\tlibopenmpt\tlibrary\tfirst 10 s\n");
    for (int i = 1; i < argc; ++i) {
        const Verdict v = judge(argv[i]);
        opened += v.opens;
        loaded += v.loads;
        same += v.same;
        const bool agree = v.opens == v.loads && (!v.loads || v.same);
        mismatches += !agree;
        const std::string name = std::filesystem::path(argv[i]).filename().string();
        std::printf("%s\t%s\t%s\t", name.c_str(), v.opens ? "opens" : "refuses",
                    v.loads ? "loads" : "refuses");
        if (!v.opens || !v.loads)
            std::printf("-\n");
        else if (v.same && v.ends < frames)
            std::printf("same (the song stops itself at %.2f s)\n", double(v.ends) / rate);
        else if (v.same)
            std::printf("same\n");
        else
            std::printf("DIFFERS from frame %zu\n", v.firstDifference);
        std::fflush(stdout);
    }
    std::printf("# %d files: libopenmpt opens %d, the library loads %d, %d render the same; "
                "%d disagree\n",
                argc - 1, opened, loaded, same, mismatches);
    return mismatches == 0 && argc > 1 ? 0 : 1;
}
