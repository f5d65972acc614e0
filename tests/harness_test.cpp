// The harness's scratch directories and file reading, which every other test
// trusts to say when a fixture did not reach the disk; and its search for a
// song in a recording, which the tests of real sound servers trust.
#include "files.h"
#include "media/render.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(TempDir, EachIsItsOwnAndGoesWithAllItHolds) {
    fs::path first, second;
    {
        const harness::TempDir a, b;
        first = a.path();
        second = b.path();
        ASSERT_TRUE(fs::is_directory(first));
        ASSERT_TRUE(fs::is_directory(second));
        EXPECT_NE(first, second);
        EXPECT_FALSE(a.write("deep/er/file", {1, 2, 3}).empty());
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(TempDir, WriteMakesParentsAndReadsBackTheSameBytes) {
    const harness::TempDir dir;
    const harness::Bytes bytes{0, 255, '\n', '\r', 0x1a, 7};
    for (const harness::Bytes& content : {bytes, harness::Bytes{}}) {
        const fs::path file = dir.write("data/sub/x.bin", content);
        ASSERT_EQ(file, dir.path() / "data/sub/x.bin");
        EXPECT_EQ(harness::readFile(file), content);
        EXPECT_EQ(fs::file_size(file), content.size());
    }
}

TEST(TempDir, WriteSaysWhenTheFileCannotBeMade) {
    const harness::TempDir dir;
    ASSERT_FALSE(dir.write("plain", {1}).empty());
    // A file where a folder should be, and a folder where the file should be.
    EXPECT_TRUE(dir.write("plain/below", {1}).empty());
    ASSERT_TRUE(fs::create_directory(dir.path() / "folder"));
    EXPECT_TRUE(dir.write("folder", {1}).empty());
}

TEST(ReadFile, NothingFromWhatIsNoReadableFile) {
    const harness::TempDir dir;
    EXPECT_FALSE(harness::readFile(dir.path() / "missing"));
    std::string why;
    EXPECT_FALSE(harness::readFile(dir.path(), &why));
    EXPECT_NE(why, "") << "no reason given";
    EXPECT_EQ(harness::readText(dir.path() / "missing"), "");
    EXPECT_EQ(harness::readText(dir.write("text", harness::asBytes("two\nlines\n"))),
              "two\nlines\n");
}

using Samples = std::vector<std::int16_t>;

// Five seconds of the shipped song, as a recording's source.
const Samples& song() {
    static const Samples samples = harness::toInt16(harness::openmptLooped(
        harness::readShipped("coppermoth.xm").value_or(harness::Bytes{}), 44100, 220500));
    return samples;
}

// Frames [from, from + count) of the song, with `silence` frames before it.
Samples clip(std::size_t silence, std::size_t from, std::size_t count) {
    Samples out(2 * silence, 0);
    out.insert(out.end(), song().begin() + std::ptrdiff_t(2 * from),
               song().begin() + std::ptrdiff_t(2 * (from + count)));
    return out;
}

TEST(Align, FindsTheSongWhereverTheRecordingBegan) {
    ASSERT_EQ(song().size(), 2u * 220500);
    struct Case {
        const char* what;
        std::size_t silence, from;
        long offset;
    };
    for (const Case& c :
         {Case{"before the song", 30001, 0, 30001}, Case{"in the song", 0, 44100, -44100},
          Case{"a frame into the song", 0, 1, -1}, Case{"late in the song", 0, 130000, -130000}}) {
        SCOPED_TRACE(c.what);
        const Samples recording = clip(c.silence, c.from, 88200);
        const harness::Alignment found = harness::align(recording, song(), 44100);
        EXPECT_EQ(found.offset, c.offset);
        EXPECT_EQ(found.shared, recording.size() / 2 - std::size_t(std::max(0L, c.offset)));
        EXPECT_NEAR(found.correlation, 1.0, 1e-12);
        EXPECT_NEAR(found.gain, 1.0, 1e-12);
        EXPECT_EQ(found.differing, 0u);
    }
}

TEST(Align, ScoresTheWaveNotItsLevelAndSaysWhatDiffers) {
    Samples quiet = clip(1000, 0, 88200), noisy = quiet;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        quiet[i] = std::int16_t(quiet[i] / 2);
        noisy[i] = std::int16_t(noisy[i] + (i * 7919 % 2001) - 1000); // up to 1000 off
    }
    const harness::Alignment half = harness::align(quiet, song(), 44100);
    EXPECT_EQ(half.offset, 1000);
    EXPECT_GT(half.correlation, 0.9999);
    EXPECT_NEAR(half.gain, 0.5, 0.001);
    EXPECT_GT(half.differing, 100000u);
    const harness::Alignment rough = harness::align(noisy, song(), 44100);
    EXPECT_EQ(rough.offset, 1000);
    EXPECT_LT(rough.correlation, 0.99);
    EXPECT_GT(rough.correlation, 0.5);
}

TEST(Align, CountsOnlyOffsetsSharingEnoughFrames) {
    // The recording's last tenth of a second is the song's first: a perfect
    // match, but over too few frames; the song elsewhere is no match at all.
    Samples recording(2 * 44100, 0);
    for (std::size_t i = 0; i < recording.size(); ++i)
        recording[i] = std::int16_t((i * 7919) % 20001) - 10000;
    const Samples start = clip(0, 0, 4410);
    std::copy(start.begin(), start.end(), recording.end() - std::ptrdiff_t(start.size()));
    EXPECT_EQ(harness::align(recording, song(), 4410).offset, 44100 - 4410);
    const harness::Alignment found = harness::align(recording, song(), 22050);
    EXPECT_NE(found.offset, 44100 - 4410);
    EXPECT_GE(found.shared, 22050u);
    EXPECT_LT(found.correlation, 0.5);
    EXPECT_EQ(harness::align(recording, song(), 500000).shared, 0u);
    EXPECT_EQ(harness::align({}, song(), 1).shared, 0u);
}

} // namespace
