// Ends at once, while the sound library's thread is still preparing,
// as raftlamp.exe does when its picture cannot be read. ExitProcess cuts
// short whatever thread still runs then, without the thread-detach call a
// thread that ends by itself makes; under Wine that now and then crashed
// the exit. Prints, from that call, once every thread that was there at
// the start has ended by itself:
//   "all 1 threads there at the start ended"
// or, when none but its own was there, "no other thread at the start".
#include "raftsound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
// clang-format off
#include <windows.h>
#include <tlhelp32.h> // after windows.h, whose types it uses
// clang-format on

namespace {

std::mutex lock;
DWORD atStart[64];
int started = -1; // not looked yet
DWORD ended[64];
int endedCount = 0;
bool said = false;

void say(const char* line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)),
              &written, nullptr);
}

// Under the lock: a thread may end before main has looked.
void sayIfAllEnded() {
    if (said || started <= 0)
        return;
    for (int i = 0; i < started; ++i)
        if (std::find(ended, ended + endedCount, atStart[i]) == ended + endedCount)
            return;
    said = true;
    char line[64];
    std::snprintf(line, sizeof line, "all %d threads there at the start ended\n", started);
    say(line);
}

void NTAPI atThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_DETACH)
        return;
    const std::lock_guard<std::mutex> hold(lock);
    if (endedCount < 64)
        ended[endedCount++] = GetCurrentThreadId();
    sayIfAllEnded();
}

} // namespace

// Between the C runtime's own callbacks (.CRT$XLA to .CRT$XLZ).
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK raftlamp_exit_probe = atThreadEvent;

int main() {
    // A call of the library's, so that it is linked and loaded; a null
    // song does nothing.
    FMUSIC_SetPaused(nullptr, 0);
    DWORD found[64];
    int n = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && n < 64;
         more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
            entry.th32ThreadID != GetCurrentThreadId())
            found[n++] = entry.th32ThreadID;
    CloseHandle(snapshot);
    if (n == 0)
        say("no other thread at the start\n");
    {
        const std::lock_guard<std::mutex> hold(lock);
        std::copy(found, found + n, atStart);
        started = n;
        sayIfAllEnded();
    }
    std::exit(77);
}
