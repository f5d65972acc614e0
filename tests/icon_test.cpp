#include "files.h"
#include "process/process.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using harness::Bytes;
using harness::readFile;
using harness::u16;
using harness::u32;

const std::string resources = SOURCE_DIR "/resources";
const std::string icoPath = resources + "/raftlamp.ico";
constexpr std::size_t imageBytes = 40 + 32 * 32 * 3 + 32 * 4; // header, colours, mask

TEST(Icon, HeaderSaysOne32x32ImageAt24Bits) {
    const auto file = readFile(icoPath);
    ASSERT_TRUE(file) << icoPath;
    const Bytes& ico = *file;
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
    const auto file = readFile(icoPath);
    ASSERT_TRUE(file) << icoPath;
    const Bytes& ico = *file;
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
    const harness::TempDir scratch;
    const auto path = scratch.path() / "raftlamp.ico";
    ASSERT_EQ(harness::run({ICONGEN_EXE, path.string()}).end.describe(), "exit 0");
    const auto fresh = readFile(path);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh, readFile(icoPath)) << "regenerate with: icongen resources/raftlamp.ico";

    EXPECT_EQ(harness::run({ICONGEN_EXE}).end.describe(), "exit 2");
    EXPECT_EQ(harness::run({ICONGEN_EXE, "/nonexistent-dir/x.ico"}).end.describe(), "exit 1");
}

// A decoded PNG as 8-bit RGBA, rows top to bottom.
struct Rgba {
    int width = 0, height = 0;
    Bytes pixels;
    const std::uint8_t* at(int x, int y) const { return &pixels[std::size_t(y * width + x) * 4]; }
};

std::optional<Rgba> decode(const std::filesystem::path& path) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s)
        return {};
    Rgba out{s->w, s->h, {}};
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const auto* p =
                static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
            Uint32 value = 0;
            std::memcpy(&value, p, s->format->BytesPerPixel);
            Uint8 r, g, b, a;
            SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
            out.pixels.insert(out.pixels.end(), {r, g, b, a});
        }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return out;
}

// The web page's icons are committed (its build has no generators): the
// generator makes the same, and nothing more.
TEST(Icon, GeneratorRedrawsTheCommittedWebIcons) {
    const harness::TempDir scratch;
    ASSERT_EQ(harness::run({ICONGEN_EXE, "--web", scratch.path().string()}).end.describe(),
              "exit 0");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"raftlamp-180.png", "raftlamp-192.png",
                                                 "raftlamp-32.png", "raftlamp-512.png"}));
    for (const auto& name : written) {
        const auto committed = readFile(SOURCE_DIR "/packaging/web/icons/" + name);
        ASSERT_TRUE(committed) << name;
        EXPECT_EQ(readFile(scratch.path() / name), committed)
            << name << ": regenerate with --target raftlamp_icon";
        const auto png = decode(scratch.path() / name);
        ASSERT_TRUE(png) << name << ": " << SDL_GetError();
        const int size = std::stoi(name.substr(name.find('-') + 1));
        EXPECT_EQ(png->width, size) << name;
        EXPECT_EQ(png->height, size) << name;
    }
    EXPECT_EQ(harness::run({ICONGEN_EXE, "--web", "/nonexistent-dir"}).end.describe(), "exit 1");
}

// The desktop's icons, written once for all cases below.
class DesktopIcons : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<harness::TempDir>();
        dir = scratch->path() / "hicolor";
        status = harness::run({ICONGEN_EXE, "--hicolor", dir.string()}).end.describe();
    }
    static void TearDownTestSuite() { scratch.reset(); }

    static std::optional<Rgba> icon(int size) {
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        return decode(dir / square / "apps" / "raftlamp.png");
    }

    // Each case runs in a process of its own, maybe at the same time as the others.
    static inline std::unique_ptr<harness::TempDir> scratch;
    static inline std::filesystem::path dir;
    static inline std::string status;
};

TEST_F(DesktopIcons, OneRgbaPngPerSizeAndNothingElse) {
    ASSERT_EQ(status, "exit 0");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            written.push_back(std::filesystem::relative(entry.path(), dir).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::string>{"128x128/apps/raftlamp.png", "256x256/apps/raftlamp.png",
                                        "32x32/apps/raftlamp.png", "48x48/apps/raftlamp.png",
                                        "64x64/apps/raftlamp.png"}));
    for (int size : {32, 48, 64, 128, 256}) {
        const auto png = icon(size);
        ASSERT_TRUE(png) << size << ": " << SDL_GetError();
        EXPECT_EQ(png->width, size);
        EXPECT_EQ(png->height, size);
    }
}

// The 32x32 is the Windows icon itself: its colours, and its mask as alpha.
TEST_F(DesktopIcons, Size32IsTheWindowsIcon) {
    ASSERT_EQ(status, "exit 0");
    const auto png = icon(32);
    ASSERT_TRUE(png) << SDL_GetError();
    const auto file = readFile(icoPath);
    ASSERT_TRUE(file) << icoPath;
    const Bytes& ico = *file;
    ASSERT_EQ(ico.size(), 22 + imageBytes);
    const std::size_t colours = 22 + 40, mask = colours + 32 * 32 * 3;
    int mismatches = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int row = 31 - y; // the .ico stores the bottom row first
            const std::uint8_t* bgr = &ico[colours + std::size_t(row * 32 + x) * 3];
            const bool masked = ico[mask + std::size_t(row * 4 + x / 8)] & (0x80 >> (x % 8));
            const std::uint8_t* p = png->at(x, y);
            const Bytes want{bgr[2], bgr[1], bgr[0], std::uint8_t(masked ? 0 : 255)};
            if (Bytes(p, p + 4) != want && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(mismatches, 0);
}

// Larger sizes are painted at their size: edges blend into transparency
// instead of the 32's hard steps, and the lantern sits where it does there.
TEST_F(DesktopIcons, LargerSizesArePaintedWithSmoothEdges) {
    ASSERT_EQ(status, "exit 0");
    for (int size : {48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const auto png = icon(size);
        ASSERT_TRUE(png) << SDL_GetError();
        auto point = [&](double u, double v) { // in the 32's pixel units
            return png->at(int(u * size / 32), int(v * size / 32));
        };
        for (auto [u, v] : {std::pair{0.2, 0.2}, {31.8, 0.2}, {0.2, 31.8}, {31.8, 31.8}})
            EXPECT_EQ(point(u, v)[3], 0) << "corner " << u << "," << v;
        // The flame's heart is near white, the frame beside it and the sky
        // above dark; all opaque.
        const std::uint8_t* heart = point(16, 18.5);
        EXPECT_GT(heart[0] + heart[1] + heart[2], 3 * 240);
        const std::uint8_t* frame = point(11.5, 18.5);
        EXPECT_LT(frame[0] + frame[1] + frame[2], 3 * 60);
        const std::uint8_t* sky = point(16, 2);
        EXPECT_LT(sky[0] + sky[1] + sky[2], 3 * 60);
        for (const std::uint8_t* p : {heart, frame, sky})
            EXPECT_EQ(p[3], 255);
        int blended = 0;
        for (std::size_t i = 3; i < png->pixels.size(); i += 4)
            blended += png->pixels[i] != 0 && png->pixels[i] != 255;
        EXPECT_GT(blended, size) << "no soft edge around the disc";
    }
}

TEST(Icon, GeneratorRefusesWhatItCannotDo) {
    EXPECT_EQ(harness::run({ICONGEN_EXE, "--hicolor"}).end.describe(), "exit 2");
    EXPECT_EQ(harness::run({ICONGEN_EXE, "--hicolor", "/proc/no-such-dir"}).end.describe(),
              "exit 1");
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
    const harness::TempDir scratch;
    const auto res = scratch.path() / "raftlamp.res";
    // No MinGW compiler is installed, so windres preprocesses with the host's.
    const harness::Ran windres = harness::run(
        {"i686-w64-mingw32-windres", std::string("--preprocessor=") + C_COMPILER,
         "--preprocessor-arg=-E", "--preprocessor-arg=-xc", "--preprocessor-arg=-DRC_INVOKED",
         resources + "/raftlamp.rc", "-O", "res", "-o", res.string()});
    ASSERT_EQ(windres.end.describe(), "exit 0") << windres.out;
    const std::vector<Resource> all = parseRes(readFile(res).value_or(Bytes{}));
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
    const auto file = readFile(icoPath);
    ASSERT_TRUE(file) << icoPath;
    const Bytes& ico = *file;
    ASSERT_EQ(ico.size(), 22 + imageBytes);
    EXPECT_EQ(icon->data, Bytes(ico.begin() + 22, ico.end()));
}

} // namespace
