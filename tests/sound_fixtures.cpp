#include "sound_fixtures.h"

#include "xmwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <unistd.h>

namespace fixture {

Bytes tune() {
    xm::Module m;
    m.name = "tune";
    m.channels = 2;
    m.speed = 3;
    m.bpm = 125;
    m.orders = {0, 1};
    m.restart = 1;
    m.instruments.push_back(xm::simpleInstrument("sine", xm::sineSample(32, 4, 20000)));
    const int notes[2][2][2] = {{{0, 4}, {7, 11}},
                                {{9, 2}, {5, 0}}}; // [pattern][row half][channel]
    for (int p = 0; p < 2; ++p) {
        xm::Pattern pattern = xm::makePattern(8, 2);
        for (int half = 0; half < 2; ++half)
            for (int ch = 0; ch < 2; ++ch) {
                xm::Cell& cell = pattern.rows[size_t(half * 4)][size_t(ch)];
                cell.note = xm::note(4 - ch, notes[p][half][ch]);
                cell.instrument = 1;
                cell.volume = xm::volume(ch == 0 ? 64 : 40);
            }
        m.patterns.push_back(pattern);
    }
    return xm::serialise(m);
}

Bytes loud() {
    xm::Module m;
    m.name = "loud";
    m.channels = 8;
    m.orders = {0};
    m.instruments.push_back(xm::simpleInstrument("sine", xm::sineSample(64, 2, 32767)));
    xm::Pattern pattern = xm::makePattern(16, 8);
    for (int ch = 0; ch < 8; ++ch) {
        xm::Cell& cell = pattern.rows[0][size_t(ch)];
        cell.note = xm::note(4, 0);
        cell.instrument = 1;
        cell.volume = xm::volume(64);
    }
    m.patterns.push_back(pattern);
    return xm::serialise(m);
}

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

Scratch::Scratch() {
    std::string name = (std::filesystem::temp_directory_path() / "raftsound-XXXXXX").string();
    if (mkdtemp(name.data()))
        dir = name;
}

Scratch::~Scratch() {
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ignored);
}

std::string Scratch::write(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = dir / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file.string();
}

} // namespace fixture
