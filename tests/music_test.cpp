#include "audio/fake_raftsound.h"
#include "music.h"

#include <climits>
#include <gtest/gtest.h>
#include <ostream>

namespace harness {
void PrintTo(const SoundCall& c, std::ostream* os) {
    *os << c.function << "(";
    for (long long n : c.numbers)
        *os << n << ",";
    *os << c.path << "," << c.song << ")";
}
} // namespace harness

namespace {

using harness::SoundCall;

const SoundCall init{"FSOUND_Init", {RAFTSOUND_RATE, 32, 0}, "", nullptr};

class MusicTest : public testing::Test {
protected:
    void SetUp() override {
        harness::fakeSound.reset();
        Music::init = false; // as at process start
    }
};

TEST_F(MusicTest, FirstObjectStartsTheSoundSystemOnce) {
    Music first;
    EXPECT_TRUE(Music::init);
    Music second;
    Music third;
    EXPECT_EQ(harness::fakeSound.calls, std::vector<SoundCall>{init});
}

TEST_F(MusicTest, InitIsSetBeforeTheStartAndAFailedStartIsNotRetried) {
    harness::fakeSound.initResult = 0;
    bool initDuringCall = false;
    harness::fakeSound.onInit = [&] { initDuringCall = Music::init; };
    Music first;
    EXPECT_TRUE(initDuringCall);
    EXPECT_TRUE(Music::init);
    Music second;
    EXPECT_EQ(harness::fakeSound.calls, std::vector<SoundCall>{init});
}

TEST_F(MusicTest, InitSoundAlwaysCallsThrough) {
    Music::initSound();
    Music::initSound();
    EXPECT_EQ(harness::fakeSound.calls, (std::vector<SoundCall>{init, init}));
}

TEST_F(MusicTest, PassesPathVolumeAndPauseThroughInOrder) {
    Music music;
    music.loadSong("data/coppermoth.xm");
    music.playSong();
    for (int volume : {0, 128, 256, -5, 300, INT_MIN, INT_MAX})
        music.setVolume(volume);
    music.setPaused(true);
    music.setPaused(false);
    music.stopSong();
    music.playSong();

    FMUSIC_SONG* s = harness::fakeSound.song();
    const std::vector<SoundCall> expected{
        init,
        {"FMUSIC_LoadSong", {}, "data/coppermoth.xm", nullptr},
        {"FMUSIC_PlaySong", {}, "", s},
        {"FMUSIC_SetMasterVolume", {0}, "", s},
        {"FMUSIC_SetMasterVolume", {128}, "", s},
        {"FMUSIC_SetMasterVolume", {256}, "", s},
        {"FMUSIC_SetMasterVolume", {-5}, "", s},
        {"FMUSIC_SetMasterVolume", {300}, "", s},
        {"FMUSIC_SetMasterVolume", {INT_MIN}, "", s},
        {"FMUSIC_SetMasterVolume", {INT_MAX}, "", s},
        {"FMUSIC_SetPaused", {1}, "", s},
        {"FMUSIC_SetPaused", {0}, "", s},
        {"FMUSIC_StopSong", {}, "", s},
        {"FMUSIC_PlaySong", {}, "", s},
    };
    EXPECT_EQ(harness::fakeSound.calls, expected);
}

TEST_F(MusicTest, ANullSongIsPassedOnAndNothingBreaks) {
    harness::fakeSound.loadSucceeds = false;
    Music before; // no song loaded yet
    before.playSong();
    Music music;
    music.loadSong("missing.xm");
    music.playSong();
    music.setVolume(64);
    music.setPaused(true);
    music.stopSong();
    const std::vector<SoundCall> expected{
        init,
        {"FMUSIC_PlaySong", {}, "", nullptr},
        {"FMUSIC_LoadSong", {}, "missing.xm", nullptr},
        {"FMUSIC_PlaySong", {}, "", nullptr},
        {"FMUSIC_SetMasterVolume", {64}, "", nullptr},
        {"FMUSIC_SetPaused", {1}, "", nullptr},
        {"FMUSIC_StopSong", {}, "", nullptr},
    };
    EXPECT_EQ(harness::fakeSound.calls, expected);
}

TEST_F(MusicTest, EachObjectKeepsItsOwnSong) {
    Music a;
    harness::fakeSound.loadSucceeds = false;
    a.loadSong("broken.xm");
    Music b;
    harness::fakeSound.loadSucceeds = true;
    b.loadSong("good.xm");
    a.playSong();
    b.playSong();
    ASSERT_EQ(harness::fakeSound.calls.size(), 5u);
    EXPECT_EQ(harness::fakeSound.calls[3], (SoundCall{"FMUSIC_PlaySong", {}, "", nullptr}));
    EXPECT_EQ(harness::fakeSound.calls[4],
              (SoundCall{"FMUSIC_PlaySong", {}, "", harness::fakeSound.song()}));
}

} // namespace
