// The device's state, shared by the device thread, the output's threads and
// the exit and fork handlers; the rules for it are in device.h. Internal.
#pragma once

#include "mixer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>
#if !defined(_WIN32)
#include <ctime>
#endif

namespace raftsound::device {

inline std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

enum class Status { opening, open, failed };

// Never destroyed: the device thread and cubeb's threads may outlive every
// static object at exit.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    Mixer* mixer = nullptr;
    Feed* feed = nullptr;
    pthread_t worker{};              // the device thread, while running
    int rate = 0;                    // asked by FSOUND_Init; 0 until then
    bool running = false;            // a device thread is at work
    bool prepared = false;           // it loaded cubeb and libopenmpt's tables
    bool answered = false;           // its first try is over
    Status status = Status::opening; // of the latest try
    std::string error;               // why the latest try failed
    bool quit = false;               // the process is exiting
    bool closed = false;             // the device thread is done with cubeb for good
    std::atomic<bool> play{false};   // a song has played: streams start
    // Written by cubeb's threads, read by the device thread's watchdog.
    std::atomic<std::uint64_t> frames{0}; // asked for by the stream so far
    std::atomic<std::int64_t> lastFill{0};
    std::atomic<bool> failed{false}; // the stream reported an error
#if !defined(_WIN32)
    // The CPU clock of the thread that runs the stream's callback, taken by
    // its first call.
    std::atomic<bool> clockKnown{false};
    std::atomic<clockid_t> callbackClock{0};
#endif
};

inline Shared& shared() {
    static Shared* instance = new Shared;
    return *instance;
}

inline std::mutex& mixLock() {
    static std::mutex* instance = new std::mutex;
    return *instance;
}

// The exit's and the fork's handlers (exit_fork.cpp), each registered once:
// the first as the library loads, the second by the first FSOUND_Init;
// false when they cannot be.
bool registerHandlers();
bool registerExit();

} // namespace raftsound::device
