#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

namespace harness {

std::vector<float> directRender(const Bytes& song, int rate,
                                const std::vector<std::size_t>& reads) {
    std::ostringstream log;
    openmpt::module module(song, log);
    module.set_repeat_count(-1);
    std::vector<float> out;
    std::vector<float> piece;
    for (std::size_t n : reads) {
        piece.assign(2 * n, 0.0f);
        const std::size_t got = module.read_interleaved_stereo(rate, n, piece.data());
        out.insert(out.end(), piece.begin(), piece.begin() + std::ptrdiff_t(2 * got));
    }
    return out;
}

std::vector<float> directRender(const Bytes& song, int rate, std::size_t frames,
                                std::size_t piece) {
    std::vector<std::size_t> reads;
    for (std::size_t done = 0; done < frames; done += piece)
        reads.push_back(std::min(piece, frames - done));
    return directRender(song, rate, reads);
}

std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain) {
    std::vector<std::int16_t> out;
    out.reserve(mix.size());
    for (float x : mix)
        out.push_back(
            std::int16_t(std::lrint(std::clamp(x * gain * 32768.0f, -32768.0f, 32767.0f))));
    return out;
}

std::vector<std::int16_t> readRaw(const std::filesystem::path& path) {
    const Bytes bytes = readFile(path).value_or(Bytes{});
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), 2 * out.size());
    return out;
}

} // namespace harness
