// The real program in Xvfb when its audio device misbehaves, through SDL's
// disk driver writing into a FIFO that the test reads or leaves alone: an
// open that never returns (nobody reads), writes that never end (a reader
// that stopped), a write refused (the reader went away).
#include "audio/disk.h"
#include "audio/fifo.h"
#include "e2e.h"
#include "media/pictures.h"
#include "media/songs.h"

#include <csignal>
#include <gtest/gtest.h>
#include <raftsound.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using harness::milliseconds;
using harness::Pixels;
using std::chrono::steady_clock;

namespace {

using harness::comeBackBound;
constexpr std::size_t bufferFrames = RAFTSOUND_BUFFER_FRAMES;
const char* const noFifos = "SDL's disk driver under Wine writes no Unix FIFO";

class Device : public harness::ProgramTest {
protected:
    void SetUp() override {
        if (harness::underWine)
            GTEST_SKIP() << "under Wine: " << noFifos;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ProgramTest::SetUp();
        picture = decode(png);
    }

    void start() {
        ProgramTest::start({{"data/bg.png", png}, {"data/coppermoth.xm", song}},
                           harness::diskAudio(fifo));
    }

    harness::Bytes png = harness::gradientPng(96, 64);
    harness::Bytes song = harness::tune();
    Pixels picture;
    harness::TempDir outside;
    std::filesystem::path fifo = outside.path() / "audio";
};

// --- a quit that nothing in the sound can hold up ---

struct Fault {
    const char* name;
    bool reader;  // whether anyone holds the FIFO open (nobody: the open blocks)
    bool stalled; // whether that reader stops reading
};

struct QuitCase {
    Fault fault;
    harness::Ending ending;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.fault.name << "_" << c.ending.name;
}

class DeviceQuit : public Device, public ::testing::WithParamInterface<QuitCase> {};

// The fault holds until the program has ended: one that waited on the
// device would never end.
TEST_P(DeviceQuit, EndsWithZeroWhileTheDeviceHangs) {
    const Fault& fault = GetParam().fault;
    std::optional<harness::FifoReader> reader;
    if (fault.reader) {
        reader.emplace(fifo);
        ASSERT_TRUE(reader->opened());
        reader->start(fault.stalled);
    }
    start();
    ASSERT_TRUE(
        harness::waitUntil([&] { return !x.mappedTopLevels().empty(); }, harness::startBound))
        << "no window";
    // Long enough for the pipe to fill (64 KiB: 0.37 s at the device's
    // pace) or for the open to sit blocked.
    std::this_thread::sleep_for(milliseconds(800));
    const auto [took, how] = endAfter(GetParam().ending);
    EXPECT_EQ(how, "exit 0") << "after " << took.count() << " ms";
    RecordProperty("quit_ms", int(took.count()));
    EXPECT_EQ(app.output(), "");
}

const Fault blockedOpen{"blockedOpen", false, false};
const Fault stalledWrite{"stalledWrite", true, true};

std::vector<QuitCase> quitCases() {
    std::vector<QuitCase> all;
    for (const Fault& fault : {blockedOpen, stalledWrite})
        for (const harness::Ending& ending : harness::endings)
            all.push_back({fault, ending});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceQuit, ::testing::ValuesIn(quitCases()),
                         [](const auto& info) {
                             return std::string(info.param.fault.name) + "_" +
                                    info.param.ending.name;
                         });

// --- a lost device comes back ---

TEST_F(Device, RefusedWriteIsReopenedAndTheSongGoesOn) {
    auto reader = std::make_unique<harness::FifoReader>(fifo);
    ASSERT_TRUE(reader->opened());
    reader->start();
    start();
    ASSERT_TRUE(harness::waitShown(x, app, picture, harness::startBound, nullptr));
    ASSERT_TRUE(harness::waitUntil(
        [&] { return reader->firstSound() && reader->frames() >= RAFTSOUND_RATE; },
        milliseconds(10000)))
        << "no song before the device went";
    // The reader goes: the next write fails (EPIPE) and SDL ends the device.
    reader->close();
    const std::vector<std::int16_t> before = reader->samples();
    std::this_thread::sleep_for(milliseconds(300));

    harness::FifoReader second(fifo);
    ASSERT_TRUE(second.opened());
    const auto back = steady_clock::now();
    second.start();
    ASSERT_TRUE(harness::waitUntil([&] { return second.firstSound().has_value(); },
                                   comeBackBound + milliseconds(3000)))
        << "no sound after the device came back";
    const auto took = std::chrono::duration_cast<milliseconds>(*second.firstSound() - back);
    EXPECT_LT(took, comeBackBound);
    RecordProperty("come_back_ms", int(took.count()));
    ASSERT_TRUE(harness::waitUntil([&] { return second.frames() >= RAFTSOUND_RATE / 2; },
                                   milliseconds(10000)));
    const auto [quitTook, how] = endAfter(harness::closeBox);
    EXPECT_EQ(how, "exit 0");
    second.close();

    // The first reader heard the song from its top; the second hears it go on
    // from there, not from the top again: only what was still in the pipe
    // (64 KiB, 16 buffers) and the buffer whose write failed are missing.
    const std::vector<std::int16_t> after = second.samples();
    const auto expected = harness::toInt16(harness::openmptLooped(
        song, RAFTSOUND_RATE, (before.size() + after.size()) / 2 + 64 * bufferFrames,
        bufferFrames));
    const harness::Buffers first = harness::splitBuffers(before);
    ASSERT_EQ(harness::soundOffset(first, expected), 0)
        << "the first reader did not get the song from its top";
    const long heard = long(first.sound.size() / (2 * bufferFrames));
    const harness::Buffers then = harness::splitBuffers(after);
    // A new device may take its first buffer before SDL lets it play.
    EXPECT_LE(then.silence.size(), 1u) << "silence in the song after the device came back";
    const long at = harness::soundOffset(then, expected);
    EXPECT_GE(at, heard) << "the song started again, or is not the song";
    EXPECT_LE(at, heard + 17) << "the song skipped ahead";
}

} // namespace
