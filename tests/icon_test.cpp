#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string resources = SOURCE_DIR "/resources";
const std::string icoPath = resources + "/raftlamp.ico";
constexpr std::size_t imageBytes = 40 + 32 * 32 * 3 + 32 * 4; // header, colours, mask

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned u16(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path tempPath(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

TEST(Icon, HeaderSaysOne32x32ImageAt24Bits) {
    const Bytes ico = readFile(icoPath);
    ASSERT_EQ(ico.size(), 22 + imageBytes);
    EXPECT_EQ(u16(ico, 0), 0u);  // reserved
    EXPECT_EQ(u16(ico, 2), 1u);  // icon
    EXPECT_EQ(u16(ico, 4), 1u);  // one image
    EXPECT_EQ(ico[6], 32);       // width
    EXPECT_EQ(ico[7], 32);       // height
    EXPECT_EQ(ico[8], 0);        // no palette
    EXPECT_EQ(u16(ico, 10), 1u); // planes
    EXPECT_EQ(u16(ico, 12), 24u);
    EXPECT_EQ(u32(ico, 14), imageBytes);
    EXPECT_EQ(u32(ico, 18), 22u);
    // The image's own header agrees: XOR bitmap and AND mask stacked, uncompressed.
    EXPECT_EQ(u32(ico, 22), 40u);
    EXPECT_EQ(u32(ico, 26), 32u);
    EXPECT_EQ(u32(ico, 30), 64u);
    EXPECT_EQ(u16(ico, 34), 1u);
    EXPECT_EQ(u16(ico, 36), 24u);
    EXPECT_EQ(u32(ico, 38), 0u);
}

// Transparent pixels must be black in the colour bitmap, or Windows tints
// them when it draws the icon by XOR.
TEST(Icon, MaskedPixelsAreBlackAndTheLampIsOpaque) {
    const Bytes ico = readFile(icoPath);
    ASSERT_EQ(ico.size(), 22 + imageBytes);
    const std::size_t colours = 22 + 40, mask = colours + 32 * 32 * 3;
    auto masked = [&](int x, int row) { // rows count from the bottom
        return (ico[mask + row * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
    };
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 32; ++x)
            if (masked(x, row)) {
                const std::size_t at = colours + (row * 32 + x) * 3;
                EXPECT_EQ(ico[at] | ico[at + 1] | ico[at + 2], 0) << x << "," << row;
            }
    // Transparent corners around the round backdrop; the lamp in the middle solid.
    for (auto [x, row] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_TRUE(masked(x, row)) << x << "," << row;
    for (int row = 4; row < 28; ++row)
        EXPECT_FALSE(masked(16, row)) << row;
}

TEST(Icon, GeneratorRedrawsTheCommittedFile) {
    const auto path = tempPath("icongen_test.ico");
    ASSERT_EQ(run(std::string(ICONGEN_EXE) + " " + path.string()), 0);
    const Bytes fresh = readFile(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(fresh, readFile(icoPath)) << "regenerate with: icongen resources/raftlamp.ico";

    EXPECT_EQ(run(ICONGEN_EXE), 2);
    EXPECT_EQ(run(std::string(ICONGEN_EXE) + " /nonexistent-dir/x.ico"), 1);
}

// One entry of a compiled .res file; a type or name is a number or a string.
struct Resource {
    std::optional<unsigned> typeId, nameId;
    std::u16string typeName, name;
    Bytes data;
};

// Reads a name-or-ordinal field, moving `at` past it.
bool readId(const Bytes& b, std::size_t& at, std::optional<unsigned>& id, std::u16string& name) {
    if (at + 4 > b.size())
        return false;
    if (u16(b, at) == 0xffff) {
        id = u16(b, at + 2);
        at += 4;
        return true;
    }
    for (; at + 2 <= b.size(); at += 2) {
        const char16_t c = char16_t(u16(b, at));
        if (c == 0) {
            at += 2;
            return true;
        }
        name += c;
    }
    return false;
}

std::vector<Resource> parseRes(const Bytes& b) {
    std::vector<Resource> out;
    std::size_t at = 0;
    while (at + 8 <= b.size()) {
        const std::uint32_t dataSize = u32(b, at), headerSize = u32(b, at + 4);
        if (headerSize < 16 || at + headerSize + dataSize > b.size())
            return {}; // malformed
        Resource r;
        std::size_t field = at + 8;
        if (!readId(b, field, r.typeId, r.typeName) || !readId(b, field, r.nameId, r.name))
            return {};
        r.data.assign(b.begin() + at + headerSize, b.begin() + at + headerSize + dataSize);
        out.push_back(r);
        at += headerSize + dataSize;
        at = (at + 3) & ~std::size_t(3);
    }
    return out;
}

TEST(Icon, ResourceScriptCompilesToIconGroupA) {
    const auto res = tempPath("raftlamp_icon_test.res");
    // No MinGW compiler is installed, so windres preprocesses with the host's.
    const std::string command = std::string("i686-w64-mingw32-windres --preprocessor=") +
                                C_COMPILER +
                                " --preprocessor-arg=-E --preprocessor-arg=-xc"
                                " --preprocessor-arg=-DRC_INVOKED " +
                                resources + "/raftlamp.rc -O res -o " + res.string();
    ASSERT_EQ(run(command), 0) << command;
    const std::vector<Resource> all = parseRes(readFile(res.string()));
    std::filesystem::remove(res);
    ASSERT_FALSE(all.empty());

    const Resource* group = nullptr;
    for (const Resource& r : all)
        if (r.typeId == 14u && r.name == u"A")
            group = &r;
    ASSERT_NE(group, nullptr) << "no RT_GROUP_ICON named A";
    const Bytes& g = group->data;
    ASSERT_EQ(g.size(), 6u + 14u);
    EXPECT_EQ(u16(g, 2), 1u); // icons
    EXPECT_EQ(u16(g, 4), 1u); // one of them
    EXPECT_EQ(g[6], 32);
    EXPECT_EQ(g[7], 32);
    EXPECT_EQ(u16(g, 10), 1u);
    EXPECT_EQ(u16(g, 12), 24u);
    EXPECT_EQ(u32(g, 14), imageBytes);
    const unsigned iconId = u16(g, 18);

    const Resource* icon = nullptr;
    for (const Resource& r : all)
        if (r.typeId == 3u && r.nameId == iconId)
            icon = &r;
    ASSERT_NE(icon, nullptr) << "no RT_ICON " << iconId;
    const Bytes ico = readFile(icoPath);
    ASSERT_EQ(ico.size(), 22 + imageBytes);
    EXPECT_EQ(icon->data, Bytes(ico.begin() + 22, ico.end()));
}

} // namespace
