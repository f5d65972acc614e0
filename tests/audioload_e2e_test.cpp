// No lost audio under load: the real program pinned to one CPU, where its
// frame loop (which never waits) competes with the library's mixing thread,
// plays a minute of the shipped song through SDL's disk driver at real-time
// pace. Every buffer must be the song's next one: none lost, none repeated.
#include "audio/disk.h"
#include "e2e.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

using harness::milliseconds;

TEST(AudioUnderLoad, AMinuteOnOneCpuIsTheSongFrameForFrame) {
    // CPU 0, or the first one this machine lets us have.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &cpus))
        ++cpu;

    harness::DiskRun run;
    std::string why;
    ASSERT_TRUE(run.start({"taskset", "-c", std::to_string(cpu), harness::testedProgram}, &why))
        << why;

    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(run.app().process().pid(), sizeof cpus, &cpus), 0);
    EXPECT_EQ(CPU_COUNT(&cpus), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &cpus));

    // The driver writes at real-time pace: a minute of sound takes a minute.
    const std::size_t minute = 60 * harness::deviceRate;
    ASSERT_TRUE(run.waitFrames(minute, milliseconds(150000), &why)) << why;
    EXPECT_EQ(run.close(harness::endBound), "exit 0");
    EXPECT_EQ(run.app().output(), "");

    const harness::Comparison c = harness::compare(run.output(), run.song());
    RecordProperty("audio", c.describe());
    EXPECT_TRUE(c.equal()) << c.describe();
    EXPECT_GE(c.frames - c.leading, minute - harness::deviceRate) << c.describe();
}

} // namespace
