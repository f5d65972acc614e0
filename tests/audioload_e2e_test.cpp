// No lost audio under load: the real program pinned to one CPU, where its
// frame loop (which never waits) competes with the library's mixing, plays a
// minute of the shipped song into a PulseAudio sink. Every frame must be the
// song's next one: none lost, none repeated.
#include "audio/sink.h"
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

    harness::SinkRun run;
    std::string why;
    ASSERT_TRUE(run.start({"taskset", "-c", std::to_string(cpu), harness::testedProgram}, &why))
        << why;

    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(run.app().process().pid(), sizeof cpus, &cpus), 0);
    EXPECT_EQ(CPU_COUNT(&cpus), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &cpus));

    // The sink hears it in real time: a minute of sound takes a minute.
    const std::size_t minute = 60 * harness::deviceRate;
    ASSERT_TRUE(run.waitFrames(minute, milliseconds(150000), &why)) << why;
    EXPECT_EQ(run.close(harness::endBound), "exit 0");
    EXPECT_EQ(run.app().output(), "");

    // Under Wine its driver is not exact (a few frames lost or put in now and
    // then): every ten seconds, a second of the first three is the song,
    // where it would be had it played on unbroken, give or take the second of
    // drop-outs the frame-for-frame check below allows.
    if (harness::underWine) {
        const std::size_t second = harness::deviceRate;
        for (std::size_t from = 0; from + 10 * second <= minute; from += 10 * second) {
            const harness::Alignment found =
                harness::songStretch(run.output(), run.song(), second, 3, from);
            EXPECT_TRUE(harness::isTheSong(found, second))
                << from / second << " s in: " << found.describe();
        }
        return;
    }
    const harness::Heard heard = harness::heardAsRendered(run.output(), run.song());
    RecordProperty("audio", heard.describe());
    EXPECT_TRUE(heard.equal()) << heard.describe();
    EXPECT_GE(heard.frames, minute - harness::deviceRate) << heard.describe();
}

} // namespace
