// How the device ends with the process, and what a forked child keeps of it
// (device.h).
#include "device.h"
#include "device_state.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace raftsound::device {

namespace {

using std::chrono::milliseconds;

// Whatever the device is doing, the callback writes only silence from here
// on and never touches a song again. The thread is joined only once it has
// ended its work: a stalled server may hold it for good.
void closeAtExit() {
    Shared& s = shared();
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        s.quit = true;
        s.changed.notify_all();
        ended = s.running &&
                s.changed.wait_for(hold, milliseconds(closeWaitMs), [&] { return s.closed; });
        if (ended)
            s.running = false; // joined once, however often the exit comes here
    }
    if (ended)
        pthread_join(s.worker, nullptr);
    if (s.mixer)
        s.mixer->close();
}

#if defined(_WIN32)
// ExitProcess ends every other thread wherever it is before a library's own
// exit handlers run (mingw runs a library's atexit at its unload), and under
// Wine a thread cut short half-way now and then crashed the exit. exit()
// runs the C runtime's list first, so the close goes there, with the
// library pinned so that the entry never outlives its code.
extern "C" _onexit_t(__cdecl* __MINGW_IMP_SYMBOL(_onexit))(_onexit_t);

int closeAtCrtExit() {
    closeAtExit();
    return 0;
}

bool registerAtLoad() {
    HMODULE self;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_PIN,
                              reinterpret_cast<LPCSTR>(&closeAtCrtExit), &self) &&
           __MINGW_IMP_SYMBOL(_onexit)(closeAtCrtExit) != nullptr;
}
#else
// The close as the library's statics go, for an exit that comes before any
// FSOUND_Init: the thread may still be loading.
struct CloseAtUnload {
    ~CloseAtUnload() { closeAtExit(); }
} closeAtUnload;

// Nothing is caught half-way: the thread's loading (a child would inherit
// the dynamic loader's and libopenmpt's set-up half done, and no thread to
// finish it), nor either lock.
void beforeFork() {
    Shared& s = shared();
    std::unique_lock<std::mutex> hold(s.lock);
    s.changed.wait(hold, [&] { return s.prepared || !s.running; });
    hold.release();
    mixLock().lock();
}

void afterForkInParent() {
    mixLock().unlock();
    shared().lock.unlock();
}

// The device and its thread stayed in the parent: a device the child asks
// for is its own.
void afterForkInChild() {
    Shared& s = shared();
    s.running = false; // s.worker is the parent's, never joined here
    s.rate = 0;
    s.answered = false;
    s.closed = false;
    s.status = Status::opening;
    s.error.clear();
    mixLock().unlock();
    s.lock.unlock();
}

bool registerAtLoad() {
    return pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
}
#endif

} // namespace

bool registerHandlers() {
    static const bool registered = registerAtLoad();
    return registered;
}

bool registerExit() {
#if defined(_WIN32)
    return true;
#else
    // After libopenmpt's statics, and after whatever exit handlers the
    // program registered before it asked for a device, so that it runs
    // before any of them.
    static const bool registered = std::atexit(closeAtExit) == 0;
    return registered;
#endif
}

} // namespace raftsound::device
