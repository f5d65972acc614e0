// A stand-in for the sound library that records every call made into it.
#pragma once

#include <functional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace harness {

struct SoundCall {
    std::string function;
    std::vector<long long> numbers; // the integer arguments, in order
    std::string path;               // FMUSIC_LoadSong's argument
    FMUSIC_SONG* song = nullptr;    // the song argument, if any
    bool operator==(const SoundCall&) const = default;
};

// What the stand-in was asked, and how it answers.
struct FakeSound {
    std::vector<SoundCall> calls;
    int initResult = 1;           // what FSOUND_Init returns
    bool loadSucceeds = true;     // else FMUSIC_LoadSong returns null
    std::function<void()> onInit; // runs inside FSOUND_Init

    // The handle FMUSIC_LoadSong hands out when it succeeds.
    FMUSIC_SONG* song() const;
    void reset() { *this = FakeSound{}; }
};

extern FakeSound fakeSound;

} // namespace harness
