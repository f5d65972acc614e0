// How long anything the tests wait for may take before it counts as a hang:
// every bound of the harness and the end-to-end tests, in one place. Each is
// generous, since Xvfb, servers and the program start under a fully loaded
// test run; none is a speed goal.
#pragma once

#include <chrono>

namespace harness {

// A start of the program, until its window shows.
inline constexpr std::chrono::milliseconds startBound(15000);

// An ending. The program ends within a frame or two; under Wine without a
// window manager a close takes about 2 s. A tighter bound would only
// measure the machine's load.
inline constexpr std::chrono::milliseconds endBound(20000);

// With a sound server of the test's own: the server comes up first, and the
// program and its first sound wait on it.
inline constexpr std::chrono::milliseconds soundServerStartBound(60000);
// How soon sound is back after a lost device or server is.
inline constexpr std::chrono::milliseconds comeBackBound(2000);

// Xvfb, until it takes connections.
inline constexpr std::chrono::milliseconds xServerStartBound(10000);
// A sound server or a window manager, until it serves.
inline constexpr std::chrono::milliseconds serverStartBound(20000);
// A command run to its end: installing, validating, packing take seconds.
inline constexpr std::chrono::milliseconds commandBound(60000);
// Packing the .deb (installing, stripping, dpkg-shlibdeps, compressing):
// 16 s beside a CPU hog, over a minute amid a whole suite at load 90.
inline constexpr std::chrono::milliseconds packBound(240000);
// A start of the program under valgrind, which is slow.
inline constexpr std::chrono::milliseconds valgrindStartBound(120000);

} // namespace harness
