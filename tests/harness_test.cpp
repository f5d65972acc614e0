// The harness's scratch directories and file reading, which every other test
// trusts to say when a fixture did not reach the disk.
#include "files.h"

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

} // namespace
