// Preloaded into a program to count its heap allocations and its frames:
// every second, the running totals go to the file named by BENCH_ALLOCS as
// "pid<TAB>seconds<TAB>allocations<TAB>frees<TAB>flips". Allocations that
// keep coming after start-up mean some loop allocates.
#include <SDL.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<unsigned long> allocations{0}, releases{0}, flips{0};

void report() {
    const char* path = std::getenv("BENCH_ALLOCS");
    if (!path)
        return;
    std::thread([path] {
        for (int s = 0;; ++s) {
            if (std::FILE* f = std::fopen(path, "a")) {
                std::fprintf(f, "%d\t%d\t%lu\t%lu\t%lu\n", int(getpid()), s, allocations.load(),
                             releases.load(), flips.load());
                std::fclose(f);
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }).detach();
}

// Started once the process is up; the reporter's own allocations are counted
// too, a handful a second, the same every second.
[[maybe_unused]] const bool started = (report(), true);

} // namespace

extern "C" {

int SDL_Flip(SDL_Surface* screen) {
    static auto real = reinterpret_cast<int (*)(SDL_Surface*)>(dlsym(RTLD_NEXT, "SDL_Flip"));
    flips.fetch_add(1, std::memory_order_relaxed);
    return real(screen);
}

void* malloc(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

void* memalign(std::size_t alignment, std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}

void free(void* p) {
    if (p)
        releases.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
}
