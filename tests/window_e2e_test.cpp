// The real program in a real X server, watched and driven from outside.
#include "audio/desktopaudio.h"
#include "e2e.h"
#include "noise.h"
#include "pngwriter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using harness::milliseconds;
using harness::Pixels;
using harness::Window;
namespace fs = std::filesystem;

namespace {

using harness::caption;
using harness::endBound;
// Why some cases cannot apply to a Windows program, skipped under Wine.
const char* const posixDescriptors = "closed POSIX descriptors: a Windows program has handles "
                                     "instead, and Wine itself needs 0, 1 and 2";
const char* const posixFileKinds =
    "POSIX file kinds: a Windows file system has no pipe, socket or device at a path";
const char* const xDisplays = "X displays: a Windows program has its desktop, not a DISPLAY to "
                              "miss; without one it is Wine that fails, not the program";

// Noise: a shift, a lost row or a swapped channel shows at once, and the
// odd size catches any rounding to even widths or row padding.
harness::Bytes noisePng() {
    generators::Picture picture{317, 211, generators::Colour::Rgb, 8, false, {}, {}};
    picture.pixels = generators::Noise(12345).bytes(picture.width * picture.height * 3);
    return generators::encodePng(picture);
}

harness::Bytes palettePng() {
    generators::Picture picture{200, 150, generators::Colour::Palette, 8, false, {}, {}};
    for (int i = 0; i < 256; ++i)
        picture.palette.insert(picture.palette.end(),
                               {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                static_cast<std::uint8_t>(i * 7)});
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            picture.pixels.push_back(static_cast<std::uint8_t>((x / 4) ^ (y * 3)));
    return generators::encodePng(picture);
}

harness::Bytes truncatedNoisePng() {
    const harness::Bytes whole = noisePng();
    return harness::Bytes(whole.begin(), whole.begin() + 4000);
}

harness::Bytes shipped(const char* name) {
    return harness::readShipped(name).value();
}

class Program : public harness::ProgramTest {
protected:
    // `closed`: descriptors the program starts without, left closed by a
    // shell's "2>&-" as launchers and daemonising scripts do.
    void start(const harness::Files& files, const harness::Environment& env = {},
               const std::vector<std::string>& args = {}, const std::vector<int>& closed = {}) {
        if (closed.empty()) {
            ProgramTest::start(files, env, args);
            return;
        }
        std::string script = "exec \"$0\" \"$@\"";
        for (int fd : closed)
            script += " " + std::to_string(fd) + ">&-";
        std::vector<std::string> shellArgs{"-c", script, harness::testedProgram};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        std::string why;
        ASSERT_TRUE(Stage::start("/bin/sh", files, env, shellArgs, &why)) << why;
    }

    // What the running program has open on descriptor `fd`.
    fs::path openOn(int fd) {
        std::error_code error;
        return fs::read_symlink(
            "/proc/" + std::to_string(program.pid()) + "/fd/" + std::to_string(fd), error);
    }

    harness::Process& program = app.process();
};

struct PictureCase {
    const char* name;
    harness::Bytes (*make)();
    bool withSong; // the shipped song beside the picture, as released
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class E2ePicture : public Program, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(E2ePicture, WindowIsThePicture) {
    const harness::Bytes bytes = GetParam().make();
    const Pixels picture = decode(bytes);
    ASSERT_GT(picture.width, 0);
    harness::Files files{{"data/bg.png", bytes}};
    if (GetParam().withSong)
        files.emplace_back("data/coppermoth.xm", shipped("coppermoth.xm"));
    start(files);

    const Window area = shown(picture);
    ASSERT_NE(area, 0u);
    const std::vector<Window> tops = x.mappedTopLevels();
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(x.title(tops[0]), caption);
    const auto where = x.geometry(area);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->width, picture.width);
    EXPECT_EQ(where->height, picture.height);
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, E2ePicture,
                         ::testing::Values(PictureCase{"shipped", [] { return shipped("bg.png"); },
                                                       true},
                                           PictureCase{"noise317x211", noisePng, false},
                                           PictureCase{"palette", palettePng, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using E2eInput = Program;

TEST_F(E2eInput, KeysAndClicksChangeNothing) {
    const harness::Bytes bytes = noisePng();
    const Pixels picture = decode(bytes);
    start({{"data/bg.png", bytes}});
    const Window area = shown(picture);
    ASSERT_NE(area, 0u);

    // Focus follows the pointer when there is no window manager.
    x.movePointer(area, picture.width / 2, picture.height / 2);
    ASSERT_EQ(x.windowUnderPointer(), area);
    x.watchKeys(area);
    const auto keys = {"Escape", "q", "space", "Return", "F1", "a", "Control_L"};
    for (const char* key : keys)
        x.key(key);
    EXPECT_EQ(x.keyPressesSeen(), static_cast<int>(keys.size())) << "keys went elsewhere";
    for (unsigned button = 1; button <= 5; ++button)
        x.click(button);
    x.movePointer(area, 1, 1);
    EXPECT_EQ(x.takeErrors(), 0);

    // A few frames later it is still running and still shows the picture.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(repainted(area, picture)) << "stopped drawing";
    EXPECT_TRUE(program.running());
    const auto seen = x.capture(area);
    ASSERT_TRUE(seen);
    EXPECT_EQ(harness::difference(picture, *seen), "");

    // And the input did not get in the way of a close request behind it.
    EXPECT_EQ(closeWindow(), "exit 0");
    EXPECT_EQ(output(), "");
}

TEST_F(E2eInput, ArgumentsAreIgnored) {
    const harness::Bytes bytes = palettePng();
    const Pixels picture = decode(bytes);
    start({{"data/bg.png", bytes}}, {}, {"--help", "-fullscreen", "data/other.png"});
    const Window area = shown(picture);
    ASSERT_NE(area, 0u);
    const auto where = x.geometry(area);
    ASSERT_TRUE(where);
    EXPECT_EQ(std::pair(where->width, where->height), std::pair(picture.width, picture.height));
    EXPECT_EQ(output(), "");
}

// How a running program is asked to end, and what it started without.
struct EndingCase {
    const char* name;
    harness::Ending ending;
    std::vector<int> closed;

    // Why it cannot apply to a Windows program; null when it can.
    const char* notOnWindows() const {
        if (ending.notUnderWine)
            return ending.notUnderWine;
        return closed.empty() ? nullptr : posixDescriptors;
    }
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class E2eEnding : public Program, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(E2eEnding, EndsWithStatusZero) {
    const harness::Bytes bytes = noisePng();
    const Pixels picture = decode(bytes);
    if (GetParam().notOnWindows())
        SKIP_UNDER_WINE(GetParam().notOnWindows());
    const std::vector<int>& closed = GetParam().closed;
    // With those closed, a library's message to standard error must not
    // land in the X connection: each is /dev/null. (The sound library's
    // failed tries at an output, which find none here, write none.)
    start({{"data/bg.png", bytes}}, {}, {}, closed);
    ASSERT_NE(shown(picture), 0u);
    for (int fd : closed)
        EXPECT_EQ(openOn(fd), "/dev/null") << "descriptor " << fd;

    GetParam().ending.ask(x, program);
    EXPECT_EQ(program.wait(endBound).describe(), "exit 0");
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, E2eEnding,
    ::testing::Values(EndingCase{"closeBox", harness::closeBox, {}},
                      EndingCase{"sigterm", harness::sigterm, {}},
                      EndingCase{"sigint", harness::sigint, {}},
                      EndingCase{"closeBoxStdinClosed", harness::closeBox, {0}},
                      EndingCase{"closeBoxStdoutClosed", harness::closeBox, {1}},
                      EndingCase{"closeBoxStderrClosed", harness::closeBox, {2}},
                      EndingCase{"sigtermStderrClosed", harness::sigterm, {2}},
                      EndingCase{"closeBoxAllClosed", harness::closeBox, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Puts something that is not a file at the picture's path.
using Placer = bool (*)(const fs::path& picture);

bool makeFifo(const fs::path& picture) {
    return mkfifo(picture.c_str(), 0644) == 0;
}

bool makeSocket(const fs::path& picture) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (picture.native().size() >= sizeof address.sun_path)
        return false;
    picture.native().copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

bool linkToDevZero(const fs::path& picture) {
    return symlink("/dev/zero", picture.c_str()) == 0;
}

bool makeDirectory(const fs::path& picture) {
    std::error_code error;
    return fs::create_directory(picture, error);
}

struct BadPicture {
    const char* name;
    harness::Files files;
    Placer place = nullptr;     // run in the working directory's data/ first
    const char* line = nullptr; // the exact line, when not just any "Error: "
    std::vector<int> closed = {};
    const char* notOnWindows = nullptr; // why not, when it cannot apply there
};

void PrintTo(const BadPicture& c, std::ostream* os) {
    *os << c.name;
}

class E2eBadPicture : public Program, public ::testing::WithParamInterface<BadPicture> {};

TEST_P(E2eBadPicture, OneErrorLineAndNoWindow) {
    const BadPicture& c = GetParam();
    if (c.notOnWindows)
        SKIP_UNDER_WINE(c.notOnWindows);
    if (c.place) {
        const fs::path picture = app.workdir() / "data/bg.png";
        fs::create_directories(picture.parent_path());
        ASSERT_TRUE(c.place(picture)) << std::strerror(errno);
    }
    start(c.files, {}, {}, c.closed);
    // The bound is against a hang on opening; the refusal itself is at once.
    bool window = false;
    EXPECT_EQ(ended(&window).describe(), "exit 1");
    EXPECT_FALSE(window);

    const std::string text = output();
    if (std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end()) {
        EXPECT_EQ(text, "");
        return;
    }
    const std::vector<std::string> all = harness::lines(text);
    ASSERT_EQ(all.size(), 1u) << text;
    EXPECT_EQ(all[0].rfind("Error: ", 0), 0u) << text;
    EXPECT_GT(all[0].size(), std::string("Error: ").size()) << "no reason given";
    EXPECT_EQ(text.back(), '\n');
    if (c.line) {
        EXPECT_EQ(all[0], c.line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadPictures, E2eBadPicture,
    ::testing::Values(
        BadPicture{"missing", {{"data/readme.txt", harness::asBytes("no picture here\n")}}},
        BadPicture{"empty", {{"data/bg.png", {}}}},
        BadPicture{"truncated", {{"data/bg.png", truncatedNoisePng()}}},
        BadPicture{"notAPicture", {{"data/bg.png", harness::asBytes("GIF? no, plain text.\n")}}},
        // Not files: refused unopened, since opening a pipe blocks for ever.
        BadPicture{"fifo",
                   {},
                   makeFifo,
                   "Error: data/bg.png is a named pipe, not a picture file",
                   {},
                   posixFileKinds},
        BadPicture{"socket",
                   {},
                   makeSocket,
                   "Error: data/bg.png is a socket, not a picture file",
                   {},
                   posixFileKinds},
        BadPicture{"linkToDevZero",
                   {},
                   linkToDevZero,
                   "Error: data/bg.png is a character device, not a picture file",
                   {},
                   posixFileKinds},
        BadPicture{"directory",
                   {},
                   makeDirectory,
                   "Error: data/bg.png is a directory, not a picture file"},
        // Started without some standard descriptors: the line still goes to
        // standard output when that is open.
        BadPicture{"notAPictureStderrClosed",
                   {{"data/bg.png", harness::asBytes("GIF? no.\n")}},
                   nullptr,
                   nullptr,
                   {2},
                   posixDescriptors},
        BadPicture{"notAPictureAllClosed",
                   {{"data/bg.png", harness::asBytes("GIF? no.\n")}},
                   nullptr,
                   nullptr,
                   {0, 1, 2},
                   posixDescriptors}),
    [](const auto& info) { return std::string(info.param.name); });

// On sdl12-compat the flip waits for the display: the program asks SDL2 for
// a renderer that presents in step with it, unless the user's own
// SDL12COMPAT_SYNC_TO_VBLANK says otherwise (even empty); either way the
// window is the picture, frame after frame.
struct VsyncCase {
    const char* name;
    std::optional<std::string> users; // the user's SDL12COMPAT_SYNC_TO_VBLANK; none: unset
    const char* renderer;             // what the renderer watch notes
};

void PrintTo(const VsyncCase& c, std::ostream* os) {
    *os << c.name;
}

class E2eVsync : public Program, public ::testing::WithParamInterface<VsyncCase> {};

TEST_P(E2eVsync, RendererAsChosenAndPictureExact) {
    SKIP_UNDER_WINE("sdl12-compat: the Windows program comes with SDL 1.2 itself");
    std::string why;
    const auto compat = harness::sdl12Compat(&why);
    ASSERT_TRUE(compat) << why;
    const harness::TempDir dir;
    const fs::path log = dir.path() / "renderers";
    harness::Environment env = *compat;
    for (auto& [name, value] : env)
        if (name == "ASAN_OPTIONS") // the watch comes before a sanitizer's runtime
            *value += ":verify_asan_link_order=0";
    env.emplace_back("LD_PRELOAD", RENDERER_WATCH);
    env.emplace_back("RAFTLAMP_RENDERER_LOG", log.string());
    env.emplace_back("SDL12COMPAT_SYNC_TO_VBLANK", GetParam().users);

    const harness::Bytes bytes = noisePng();
    const Pixels picture = decode(bytes);
    start({{"data/bg.png", bytes}}, env);
    const Window area = shown(picture);
    ASSERT_NE(area, 0u);
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(repainted(area, picture)) << "stopped drawing";
    const auto seen = x.capture(area);
    ASSERT_TRUE(seen);
    EXPECT_EQ(harness::difference(picture, *seen), "");
    // The one renderer is made as the mode is set, before the window shows.
    EXPECT_EQ(harness::readText(log), std::string(GetParam().renderer) + "\n");
    EXPECT_EQ(closeWindow(), "exit 0");
    EXPECT_EQ(output(), "");
}

// SDL_RENDERER_ACCELERATED is 0x2, SDL_RENDERER_PRESENTVSYNC 0x4.
INSTANTIATE_TEST_SUITE_P(Vsync, E2eVsync,
                         ::testing::Values(VsyncCase{"asked", std::nullopt, "flags 0x6: made"},
                                           VsyncCase{"userOff", "0", "flags 0x2: made"},
                                           VsyncCase{"userEmpty", "", "flags 0x2: made"},
                                           VsyncCase{"userOn", "1", "flags 0x6: made"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where video cannot start: both failure lines and status 1, never a run on
// a driver that draws into the terminal.
struct NoVideo {
    const char* name;
    harness::Environment env;
    const char* notOnWindows = nullptr; // why not, when it cannot apply there
    bool compat = false;                // on sdl12-compat rather than Debian's SDL 1.2
};

void PrintTo(const NoVideo& c, std::ostream* os) {
    *os << c.name;
}

class E2eNoVideo : public Program, public ::testing::WithParamInterface<NoVideo> {};

TEST_P(E2eNoVideo, BothFailureLinesInOrder) {
    if (GetParam().notOnWindows)
        SKIP_UNDER_WINE(GetParam().notOnWindows);
    harness::Environment env = GetParam().env;
    if (GetParam().compat) {
        std::string why;
        const auto compat = harness::sdl12Compat(&why);
        ASSERT_TRUE(compat) << why;
        env.insert(env.end(), compat->begin(), compat->end());
    }
    start({{"data/bg.png", noisePng()}}, env);
    bool window = false;
    EXPECT_EQ(ended(&window).describe(), "exit 1");

    const std::string text = output();
    const std::vector<std::string> all = harness::lines(text);
    ASSERT_EQ(all.size(), 2u) << text;
    const std::string init = "Failed to init SDL: ", mode = "Unable to set 317x211 video: ";
    EXPECT_EQ(all[0].rfind(init, 0), 0u) << text;
    EXPECT_GT(all[0].size(), init.size()) << text;
    EXPECT_EQ(all[1].rfind(mode, 0), 0u) << text;
    EXPECT_GT(all[1].size(), mode.size()) << text;
    EXPECT_FALSE(window);
}

// As at a terminal, where a text-mode driver would draw. No server has so
// high a display number: Xvfb takes the lowest free one.
INSTANTIATE_TEST_SUITE_P(
    NoVideo, E2eNoVideo,
    ::testing::Values(
        NoVideo{"noSuchDriver", {{"SDL_VIDEODRIVER", "no-such-driver"}}},
        NoVideo{"noDisplay",
                {{"DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}, {"TERM", "xterm"}},
                xDisplays},
        NoVideo{"unreachableDisplay",
                {{"DISPLAY", ":9999"}, {"SDL_VIDEODRIVER", std::nullopt}, {"TERM", "xterm"}},
                xDisplays},
        // A Wayland session named, but SDL 1.2 has no driver for it.
        NoVideo{"waylandOnly",
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", "raftlamp-no-compositor"},
                 {"SDL_VIDEODRIVER", std::nullopt},
                 {"TERM", "xterm"}},
                xDisplays},
        // sdl12-compat, whose SDL2 could take the console when left to
        // choose: with no display of either kind, and with a Wayland one
        // named that no compositor answers.
        NoVideo{"compatNoDisplay",
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"SDL_VIDEODRIVER", std::nullopt},
                 {"TERM", "xterm"}},
                xDisplays,
                true},
        NoVideo{"compatWaylandGone",
                {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", "raftlamp-no-compositor"},
                 {"SDL_VIDEODRIVER", std::nullopt},
                 {"TERM", "xterm"}},
                xDisplays,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
