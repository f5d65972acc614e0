// The real program under valgrind's memcheck for ten seconds of running, in
// Xvfb with its sound on the disk driver: no invalid read or write, no use of
// uninitialised values, and nothing of ours definitely lost.
#include "audio/sink.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace {

using harness::milliseconds;

// Bytes in one of valgrind's leak summary lines, -1 when it is missing.
long long leaked(const std::string& log, const char* kind) {
    std::smatch m;
    const std::regex line(std::string(kind) + ": ([0-9,]+) bytes");
    if (!std::regex_search(log, m, line))
        return -1;
    std::string digits = m[1];
    std::erase(digits, ',');
    return std::stoll(digits);
}

TEST(Memcheck, TenSecondsWithoutMemoryErrorsOrLeaks) {
    harness::TempDir logs;
    const std::string log = (logs.path() / "memcheck.log").string();
    harness::SinkRun run;
    std::string why;
    // Stacks deep enough for a suppression to see whose load an allocation
    // of the dynamic loader's was.
    ASSERT_TRUE(run.start({"valgrind", "--tool=memcheck", "--error-exitcode=99",
                           "--leak-check=full", "--show-leak-kinds=definite",
                           "--errors-for-leak-kinds=definite", "--track-origins=yes",
                           "--num-callers=30", "--suppressions=" SOURCE_DIR "/tests/valgrind.supp",
                           "--log-file=" + log, RAFTLAMP_EXE},
                          &why))
        << why;

    // Ten seconds of frames and mixing, then the usual quit path.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_TRUE(run.app().process().running());
    EXPECT_GT(run.framesHeard(), 0u) << "no sound was mixed";
    EXPECT_EQ(run.close(milliseconds(60000)), "exit 0");

    const std::string text = harness::readText(log);
    const std::size_t summary = text.rfind("ERROR SUMMARY");
    ASSERT_NE(summary, std::string::npos) << text;
    RecordProperty("summary", text.substr(summary, text.find('\n', summary) - summary));
    // The whole log once, on the first failure: it names every fault.
    EXPECT_EQ(text.find("Invalid read"), std::string::npos) << text;
    EXPECT_EQ(text.find("Invalid write"), std::string::npos);
    EXPECT_EQ(leaked(text, "definitely lost"), 0) << text;
    EXPECT_EQ(text.compare(summary, 24, "ERROR SUMMARY: 0 errors "), 0) << text.substr(summary);
}

} // namespace
