// The program the end-to-end tests drive, as tests/CMakeLists.txt names it:
// the one built here, or a Windows build of it under Wine.
#pragma once

#include <chrono>
#include <string>

namespace harness {

inline const char* const testedProgram = RAFTLAMP_EXE;
inline constexpr bool underWine = RAFTLAMP_WINE;

// How long a start may take before it counts as a hang: generous, since
// Xvfb and the program start under a fully loaded test run.
inline constexpr std::chrono::milliseconds startBound(15000);

// How long an ending may take before it counts as a hang. The program ends
// within a frame or two; under Wine without a window manager a close takes
// about 2 s. A tighter bound would only measure the machine's load.
inline constexpr std::chrono::milliseconds endBound(20000);

// With a sound server of the test's own: the server comes up first, and the
// program and its first sound wait on it.
inline constexpr std::chrono::milliseconds soundServerStartBound(60000);
// What a quit may take, whatever the sound device or server does.
inline constexpr std::chrono::milliseconds quitBound(1000);
// How soon sound is back after a lost device or server is.
inline constexpr std::chrono::milliseconds comeBackBound(2000);

inline const char* const caption = "GLOWMARCHERS RAFTLAMP #1";
// What makes a window the program's, for harness::waitEnd: under Wine its
// caption, since Wine maps 1x1 helper windows of its own even for a program
// that opens none; elsewhere (empty) any window at all.
inline const char* const windowTitle = underWine ? caption : "";

// What the program printed, with its platform's line ending made "\n": a
// Windows program ends lines with "\r\n". Any other ending there stays in
// sight, marked, so that no comparison accepts it.
inline std::string printed(const std::string& text) {
    if (!underWine)
        return text;
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            plain += "<LF without CR>";
        if (text[i] == '\r')
            plain += "<CR without LF>";
        else
            plain += text[i];
    }
    return plain;
}

} // namespace harness

// For a case that cannot apply to a Windows program, with the reason.
#define SKIP_UNDER_WINE(reason)                                                                    \
    do {                                                                                           \
        if (harness::underWine)                                                                    \
            GTEST_SKIP() << "under Wine: " << (reason);                                            \
    } while (false)
