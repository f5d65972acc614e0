// Songs as real files come: cut short, their last instruments dropped, their
// samples packed. The library loads each exactly when libopenmpt opens it and
// plays it as libopenmpt renders it.
#include "media/songs.h"
#include "mixer.h"
#include "xmwriter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <string>

namespace {

using harness::silent;

constexpr int rate = RAFTSOUND_RATE;
// Two seconds of sound; a frame is one left and one right sample, hence the buffers of 2 * frames.
constexpr std::size_t frames = 2 * rate;

// The song header's instrument count, set past what the file holds.
harness::Bytes declaring(harness::Bytes b, unsigned instruments) {
    // Low byte first, so 4 is stored as 04 00. The song comes in by value, which leaves the
    // caller's copy whole; it must hold at least 74 bytes.
    b[72] = std::uint8_t(instruments);
    b[73] = std::uint8_t(instruments >> 8);
    return b;
}

// A size field of the file, claiming more than there is.
harness::Bytes overstating(harness::Bytes b, std::size_t field, unsigned width) {
    // All bits set is the largest value the field can hold: 65535 for a width of 2, 4294967295 for
    // 4. The field must lie wholly inside the song.
    std::fill_n(b.begin() + std::ptrdiff_t(field), width, 0xFF);
    return b;
}

struct Case {
    std::string name;
    harness::Bytes bytes;
    bool opens;  // in libopenmpt, and so in the library
    bool sounds; // something of the song is left to hear
};

std::vector<Case> cases() {
    const harness::Bytes duet = harness::duet();
    const harness::Bytes packed = harness::duet(true);
    // The XM song header starts at byte 60 and counts 276 bytes from there, so the first pattern
    // header is at 336.
    const std::size_t patterns = 60 + 276;
    // The first instrument follows directly on the patterns, so this offset also serves as their
    // end.
    const std::size_t instruments = generators::instrumentOffset(duet, 0);
    const std::size_t second = generators::instrumentOffset(duet, 1);
    // A cut before the first instrument leaves notes with nothing to play them, so the song may
    // open yet be silent. A cut inside the second still leaves the first to be heard.
    return {
        {"whole", duet, true, true},
        {"last two instruments missing", declaring(duet, 4), true, true},
        {"packed sample", packed, true, true},
        {"packed, last instrument missing", declaring(packed, 3), true, true},
        {"cut inside the song header", harness::head(duet, 70), false, false},
        {"cut inside the order table", harness::head(duet, patterns - 10), true, false},
        {"cut after the song header", harness::head(duet, patterns), true, false},
        {"cut inside a pattern header", harness::head(duet, patterns + 5), true, false},
        {"cut inside pattern data", harness::head(duet, instruments - 20), true, false},
        {"cut at the end of the patterns", harness::head(duet, instruments), true, false},
        {"cut inside an instrument header", harness::head(duet, second + 100), true, true},
        {"cut inside sample data", harness::head(duet, duet.size() - 50), true, true},
        {"cut inside packed sample data", harness::head(packed, packed.size() - 50), true, true},
        {"one byte short", harness::head(duet, duet.size() - 1), true, true},
        {"pattern size past the end", overstating(duet, patterns + 7, 2), true, false},
        {"sample length past the end", overstating(duet, second + 263, 4), true, true},
    };
}

TEST(ImperfectSongs, LoadWhenLibopenmptOpensThemAndPlayAsItRendersThem) {
    harness::TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(harness::libopenmptOpens(c.bytes), c.opens) << "the fixture is not what it says";
        raftsound::Mixer mixer;
        FMUSIC_SONG* song = mixer.load(dir.write("song.xm", c.bytes).c_str());
        EXPECT_EQ(song != nullptr, c.opens);
        if (!song)
            continue;
        ASSERT_TRUE(mixer.play(song));
        std::vector<std::int16_t> out(2 * frames);
        mixer.render(out.data(), frames);
        const std::vector<std::int16_t> want =
            harness::toInt16(harness::openmptLooped(c.bytes, rate, frames));
        EXPECT_EQ(silent(want), !c.sounds);
        EXPECT_TRUE(out == want) << "differs from libopenmpt";
    }
}

// Wherever the file ends, the library's answer is libopenmpt's.
TEST(ImperfectSongs, EveryCutLoadsWhenLibopenmptOpensIt) {
    for (const bool packed : {false, true}) {
        const harness::Bytes whole = harness::duet(packed);
        std::size_t opened = 0;
        // Runs from the empty file to the complete one, both included.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            // A new mixer for each length, so no song loaded earlier can affect the answer.
            raftsound::Mixer mixer;
            const harness::Bytes cut = harness::head(whole, n);
            const bool opens = harness::libopenmptOpens(cut);
            opened += opens;
            ASSERT_EQ(mixer.loadBytes(cut) != nullptr, opens)
                << n << " of " << whole.size() << " bytes" << (packed ? ", packed" : "");
        }
        // Agreement alone would also hold if both refused every cut; this makes sure that many of
        // them really open.
        EXPECT_GT(opened, whole.size() / 2) << "libopenmpt opens most cuts";
    }
}

// A file that ends inside a format's header: libopenmpt's probe, not told
// the file's size, wants more of it. Told the size, the library refuses it
// with the probe's reason, before libopenmpt's loaders (whose reason is
// their own) read what is not there, from a file as from memory.
TEST(ImperfectSongs, AHeaderCutShortNeverReachesLibopenmptsLoaders) {
    std::vector<std::pair<std::string, harness::Bytes>> cut;
    for (std::size_t n : {1, 16, 17, 40, 60})
        cut.emplace_back("a song cut at " + std::to_string(n) + " bytes",
                         harness::head(harness::duet(), n));
    for (const std::string magic :
         {"Extended Module: ", "IMPM", "SCRM", "MTM", "MMD0", "PSM ", "ziRCONia", "MMCMP", "PP20"})
        cut.emplace_back("only the magic " + magic, harness::Bytes(magic.begin(), magic.end()));
    harness::TempDir dir;
    for (const auto& [what, bytes] : cut) {
        SCOPED_TRACE(what);
        ASSERT_EQ(openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                             bytes.data(), bytes.size()),
                  openmpt::probe_file_header_result_wantmoredata)
            << "the fixture is not what it says";
        raftsound::Mixer mixer;
        std::string why;
        EXPECT_EQ(mixer.load(dir.write("song", bytes).c_str(), &why), nullptr);
        EXPECT_EQ(why, "not a module libopenmpt reads");
        why.clear();
        EXPECT_EQ(mixer.loadBytes(bytes, &why), nullptr);
        EXPECT_EQ(why, "not a module libopenmpt reads");
    }
}

} // namespace
