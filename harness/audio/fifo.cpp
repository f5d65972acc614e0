#include "audio/fifo.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace harness {

FifoReader::FifoReader(const std::filesystem::path& fifo)
    : fd(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

void FifoReader::start(bool stalled) {
    worker = std::thread([this, stalled] {
        std::vector<std::int16_t> chunk(8192);
        while (!done) {
            pollfd p{fd, short(stalled ? 0 : POLLIN), 0};
            poll(&p, 1, 5);
            if (stalled)
                continue;
            const ssize_t n = read(fd, chunk.data(), chunk.size() * sizeof chunk[0]);
            if (n <= 0)
                continue;
            const auto end = chunk.begin() + n / 2;
            const std::lock_guard<std::mutex> hold(lock);
            if (!heard && std::any_of(chunk.begin(), end, [](std::int16_t v) { return v != 0; }))
                heard = std::chrono::steady_clock::now();
            got.insert(got.end(), chunk.begin(), end);
        }
    });
}

void FifoReader::close() {
    done = true;
    if (worker.joinable())
        worker.join();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::vector<std::int16_t> FifoReader::samples() {
    const std::lock_guard<std::mutex> hold(lock);
    return got;
}

std::size_t FifoReader::frames() {
    const std::lock_guard<std::mutex> hold(lock);
    return got.size() / 2;
}

std::optional<std::chrono::steady_clock::time_point> FifoReader::firstSound() {
    const std::lock_guard<std::mutex> hold(lock);
    return heard;
}

} // namespace harness
