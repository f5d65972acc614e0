// The comparison behind the audio tests: it must see a lost or repeated
// device buffer anywhere, and name it.
#include "audio/disk.h"
#include "media/songs.h"

#include <gtest/gtest.h>

namespace {

using Frames = std::vector<std::int16_t>;
constexpr std::size_t buffer = harness::deviceBufferFrames;

// A device's output: some silent buffers, then the song a buffer at a time.
Frames device(const harness::Bytes& song, std::size_t silent, std::size_t buffers) {
    Frames out(2 * silent * buffer, 0);
    const Frames ref = harness::deviceFrames(song, buffers * buffer);
    out.insert(out.end(), ref.begin(), ref.end());
    return out;
}

void eraseBuffer(Frames& out, std::size_t index) {
    const auto at = out.begin() + std::ptrdiff_t(2 * index * buffer);
    out.erase(at, at + std::ptrdiff_t(2 * buffer));
}

TEST(PlaybackCompare, SongAfterSilenceIsEqual) {
    const harness::Comparison c = harness::compare(device(harness::tune(), 3, 60), harness::tune());
    EXPECT_TRUE(c.equal()) << c.describe();
    EXPECT_EQ(c.leading, 3 * buffer);
    EXPECT_EQ(c.frames, 63 * buffer);
}

// The library starts a song at the top of a buffer: a start inside one means
// frames lost or shifted, though the rest is the song.
TEST(PlaybackCompare, SongStartingInsideABufferIsNotEqual) {
    Frames out = device(harness::tune(), 3, 60);
    out.insert(out.begin(), 2 * 100, 0);
    out.resize(2 * 63 * buffer);
    const harness::Comparison c = harness::compare(out, harness::tune());
    EXPECT_FALSE(c.equal()) << c.describe();
    EXPECT_EQ(c.leading, 3 * buffer);
    ASSERT_TRUE(c.mismatch) << c.describe();
    EXPECT_LT(*c.mismatch, 100u) << c.describe();
}

TEST(PlaybackCompare, NamesTheDamageAndWhereItStarts) {
    const harness::Bytes song = harness::tune();
    struct Case {
        const char* what;
        void (*damage)(Frames&);
        const char* kind;
        std::size_t at; // song frame
    } cases[] = {
        {"lost", [](Frames& out) { eraseBuffer(out, 3 + 20); }, "a buffer lost", 20 * buffer},
        {"repeated",
         [](Frames& out) {
             const auto at = out.begin() + std::ptrdiff_t(2 * (3 + 20) * buffer);
             const Frames previous(at - std::ptrdiff_t(2 * buffer), at);
             out.insert(at, previous.begin(), previous.end());
         },
         "a buffer repeated", 20 * buffer},
        {"silenced",
         [](Frames& out) {
             std::fill_n(out.begin() + std::ptrdiff_t(2 * (3 + 30) * buffer), 2 * buffer, 0);
         },
         "silence", 30 * buffer},
        {"oneSample", [](Frames& out) { out[2 * ((3 + 40) * buffer + 17) + 1] ^= 1; },
         "different sound", 40 * buffer + 17},
        {"nothingButSilence", [](Frames& out) { std::fill(out.begin(), out.end(), 0); },
         "no song in the output", 0},
    };
    for (const Case& c : cases) {
        Frames out = device(song, 3, 60);
        c.damage(out);
        const harness::Comparison result = harness::compare(out, song);
        EXPECT_FALSE(result.equal()) << c.what;
        ASSERT_TRUE(result.mismatch) << c.what;
        EXPECT_EQ(result.kind, c.kind) << c.what;
        EXPECT_EQ(*result.mismatch, c.at) << c.what << ": " << result.describe();
    }
}

} // namespace
