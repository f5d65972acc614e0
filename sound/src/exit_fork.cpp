// How the device ends with the process, and what a forked child keeps of it
// (device.h). Linux only: on Windows ExitProcess ends every other thread
// before a library's exit handlers run, and there is no fork.
#include "device.h"
#include "device_state.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <pthread.h>

namespace raftsound::device {

namespace {

using std::chrono::milliseconds;

// Whatever the device is doing, the callback writes only silence from here
// on and never touches a song again.
void closeAtExit() {
    Shared& s = shared();
    {
        std::unique_lock<std::mutex> hold(s.lock);
        s.quit = true;
        s.changed.notify_all();
        if (s.running)
            s.changed.wait_for(hold, milliseconds(closeWaitMs), [&] { return s.closed; });
    }
    if (s.mixer)
        s.mixer->close();
}

void beforeFork() {
    shared().lock.lock();
    mixLock().lock();
}

void afterForkInParent() {
    mixLock().unlock();
    shared().lock.unlock();
}

// The device and its threads stayed in the parent.
void afterForkInChild() {
    Shared& s = shared();
    s.running = false;
    s.answered = false;
    s.status = Status::failed;
    s.error = "the device is the parent process's";
    mixLock().unlock();
    s.lock.unlock();
}

} // namespace

// Registered once, by the first open: the exit handler after libopenmpt's
// statics, so that it runs before they go.
bool registerHandlers() {
    static const bool registered =
        std::atexit(closeAtExit) == 0 &&
        pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
    return registered;
}

} // namespace raftsound::device
