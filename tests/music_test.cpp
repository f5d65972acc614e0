#include "fake_raftsound.h"
#include "music.h"

#include <climits>
#include <gtest/gtest.h>
#include <ostream>

namespace fake {
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.function << "(";
    for (long long n : c.numbers)
        *os << n << ",";
    *os << c.path << "," << c.song << ")";
}
} // namespace fake

namespace {

using fake::Call;

const Call init{"FSOUND_Init", {44100, 32, 0}, "", nullptr};

class MusicTest : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        Music::init = false; // as at process start
    }
};

TEST_F(MusicTest, FirstObjectStartsTheSoundSystemOnce) {
    Music first;
    EXPECT_TRUE(Music::init);
    Music second;
    Music third;
    EXPECT_EQ(fake::calls, std::vector<Call>{init});
}

TEST_F(MusicTest, InitIsSetBeforeTheStartAndAFailedStartIsNotRetried) {
    fake::initResult = 0;
    bool initDuringCall = false;
    fake::onInit = [&] { initDuringCall = Music::init; };
    Music first;
    EXPECT_TRUE(initDuringCall);
    EXPECT_TRUE(Music::init);
    Music second;
    EXPECT_EQ(fake::calls, std::vector<Call>{init});
}

TEST_F(MusicTest, InitSoundAlwaysCallsThrough) {
    Music::initSound();
    Music::initSound();
    EXPECT_EQ(fake::calls, (std::vector<Call>{init, init}));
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

    FMUSIC_SONG* s = fake::song();
    const std::vector<Call> expected{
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
    EXPECT_EQ(fake::calls, expected);
}

TEST_F(MusicTest, ANullSongIsPassedOnAndNothingBreaks) {
    fake::loadSucceeds = false;
    Music before; // no song loaded yet
    before.playSong();
    Music music;
    music.loadSong("missing.xm");
    music.playSong();
    music.setVolume(64);
    music.setPaused(true);
    music.stopSong();
    const std::vector<Call> expected{
        init,
        {"FMUSIC_PlaySong", {}, "", nullptr},
        {"FMUSIC_LoadSong", {}, "missing.xm", nullptr},
        {"FMUSIC_PlaySong", {}, "", nullptr},
        {"FMUSIC_SetMasterVolume", {64}, "", nullptr},
        {"FMUSIC_SetPaused", {1}, "", nullptr},
        {"FMUSIC_StopSong", {}, "", nullptr},
    };
    EXPECT_EQ(fake::calls, expected);
}

TEST_F(MusicTest, EachObjectKeepsItsOwnSong) {
    Music a;
    fake::loadSucceeds = false;
    a.loadSong("broken.xm");
    Music b;
    fake::loadSucceeds = true;
    b.loadSong("good.xm");
    a.playSong();
    b.playSong();
    ASSERT_EQ(fake::calls.size(), 5u);
    EXPECT_EQ(fake::calls[3], (Call{"FMUSIC_PlaySong", {}, "", nullptr}));
    EXPECT_EQ(fake::calls[4], (Call{"FMUSIC_PlaySong", {}, "", fake::song()}));
}

} // namespace
