// Small timing helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time of this thread, so that other load on the machine counts less.
inline double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double minimum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double maximum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// A memcpy the compiler may not drop.
inline void keptCopy(void* to, const void* from, std::size_t n) {
    std::memcpy(to, from, n);
    asm volatile("" : : "r"(to) : "memory");
}

// Calls fn until at least `atLeast` seconds have gone by (and at least once);
// microseconds of wall time per call.
template <typename Fn> double perCall(Fn&& fn, double atLeast) {
    const auto start = Clock::now();
    long calls = 0;
    Clock::duration spent{};
    do {
        fn();
        ++calls;
        spent = Clock::now() - start;
    } while (seconds(spent) < atLeast);
    return seconds(spent) * 1e6 / double(calls);
}

} // namespace harness
