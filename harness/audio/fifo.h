// The reading end of a FIFO that a program under test writes its sound into,
// read on a thread of its own, or held open without reading to stall it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace harness {

class FifoReader {
public:
    // Opens without waiting for a writer, close-on-exec. See opened().
    explicit FifoReader(const std::filesystem::path& fifo);
    ~FifoReader() { close(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool opened() const { return fd >= 0; }
    // The descriptor, for a forked child to close: a reader it kept would
    // hold the FIFO open after ours goes.
    int descriptor() const { return fd; }

    // Starts reading; stalled, it only holds the FIFO open, so that once the
    // pipe is full every write blocks.
    void start(bool stalled = false);
    // Stops reading and closes: a writer's next write then fails (EPIPE).
    void close();

    // 16-bit samples read so far, and when the first non-zero one came.
    std::vector<std::int16_t> samples();
    std::size_t frames(); // stereo frames read so far
    std::optional<std::chrono::steady_clock::time_point> firstSound();

private:
    int fd;
    std::atomic<bool> done{false};
    std::thread worker;
    std::mutex lock;
    std::vector<std::int16_t> got;
    std::optional<std::chrono::steady_clock::time_point> heard;
};

} // namespace harness
