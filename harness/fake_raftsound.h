// A stand-in for the sound library that records every call made into it.
#pragma once

#include <functional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace fake_raftsound {

struct Call {
    std::string function;
    std::vector<long long> numbers; // the integer arguments, in order
    std::string path;               // FMUSIC_LoadSong's argument
    FMUSIC_SONG* song = nullptr;    // the song argument, if any
    bool operator==(const Call&) const = default;
};

extern std::vector<Call> calls;
extern int initResult;               // what FSOUND_Init returns
extern bool loadSucceeds;            // else FMUSIC_LoadSong returns null
extern std::function<void()> onInit; // runs inside FSOUND_Init

// The handle FMUSIC_LoadSong hands out when it succeeds.
FMUSIC_SONG* song();
void reset();

} // namespace fake_raftsound
