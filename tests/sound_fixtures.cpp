/*
 * Builds small XM songs in memory and works out what a device should receive when they play. A
 * song's bytes go through libopenmpt in directRender, and toInt16 turns the float mix into 16-bit
 * samples. On the other side, readRaw loads what a device recorded, and splitBuffers and
 * leadingSilence set it against the expected samples, buffer by buffer. Sound is interleaved
 * stereo throughout, so a frame is two values. Scratch provides a temporary directory for the
 * files, which lasts as long as the object.
 */
#include "sound_fixtures.h"

#include "xmwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <unistd.h>

namespace fixture {

// Two patterns of 8 rows. At 125 bpm a tick lasts 20 ms, so a row of 3 ticks takes 60 ms and a
// pattern 0.48 s. Restarting at order 1 means that pattern 0 is heard once and pattern 1 repeats
// from then on.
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
                // Notes fall on rows 0 and 4. For p = 1, half = 0, ch = 1 the table gives 2, so
                // row 0 of the second pattern gets xm::note(3, 2) at volume 40.
                xm::Cell& cell = pattern.rows[size_t(half * 4)][size_t(ch)];
                cell.note = xm::note(4 - ch, notes[p][half][ch]);
                cell.instrument = 1;
                cell.volume = xm::volume(ch == 0 ? 64 : 40);
            }
        m.patterns.push_back(pattern);
    }
    return xm::serialise(m);
}

// Eight channels start the same full-scale wave on the same row at volume 64, so their peaks fall
// together and add up instead of cancelling.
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

// Pairs a 16-bit sample with an 8-bit one. The packed flag reaches the 8-bit sample alone; the
// notes and the wave are the same either way.
Bytes duet(bool packed) {
    xm::Module m;
    m.name = "duet";
    m.channels = 2;
    m.speed = 3;
    m.orders = {0};
    m.instruments.push_back(xm::simpleInstrument("high", xm::sineSample(32, 8, 16000)));
    xm::Sample low;
    low.name = "low";
    low.sixteenBit = false;
    low.packed = packed;
    // The phase is 32 bits wide, so steps of 2^26 wrap to zero after 64 samples, and 256 samples
    // end exactly where the loop begins again. Scaling by 90 / 32767 keeps the values within 8
    // bits.
    for (int i = 0; i < 256; ++i) // four periods of a sine, looped
        low.data.push_back(std::int16_t(xm::sine(std::uint32_t(i) << 26) * 90 / 32767));
    low.loop = xm::Loop::forward;
    low.loopLength = 256;
    m.instruments.push_back(xm::simpleInstrument("low", low));
    xm::Pattern pattern = xm::makePattern(16, 2);
    for (int row = 0; row < 16; row += 4)
        for (int ch = 0; ch < 2; ++ch) {
            xm::Cell& cell = pattern.rows[std::size_t(row)][std::size_t(ch)];
            cell.note = xm::note(4 - ch, row / 2 + 3 * ch);
            // Instruments count from 1 in XM, so channel 0 plays "high" and channel 1 plays "low".
            cell.instrument = std::uint8_t(ch + 1);
            cell.volume = xm::volume(48);
        }
    m.patterns.push_back(pattern);
    return xm::serialise(m);
}

// libopenmpt reports a file it cannot open by throwing, which becomes false here. The local stream
// collects its messages, which would otherwise go to std::clog.
bool libopenmptOpens(const Bytes& song) {
    try {
        std::ostringstream log;
        openmpt::module module(song, log);
        return true;
    } catch (...) {
        return false;
    }
}

// Renders with one read per entry of reads, so a caller can use the same read sizes as the code it
// checks. A song that libopenmpt cannot open makes this throw.
std::vector<float> directRender(const Bytes& song, int rate,
                                const std::vector<std::size_t>& reads) {
    std::ostringstream log;
    openmpt::module module(song, log);
    // -1 repeats the song without end, so a render may be longer than the song.
    module.set_repeat_count(-1);
    std::vector<float> out;
    std::vector<float> piece;
    for (std::size_t n : reads) {
        piece.assign(2 * n, 0.0f);
        // The count returned is in frames and may be less than n; only that much is kept, not the
        // zeros behind it.
        const std::size_t got = module.read_interleaved_stereo(rate, n, piece.data());
        out.insert(out.end(), piece.begin(), piece.begin() + std::ptrdiff_t(2 * got));
    }
    return out;
}

// Cuts the length into equal reads and a shorter last one: 5000 frames in pieces of 2048 become
// 2048, 2048 and 904. The piece must be above zero, as the loop advances by it.
std::vector<float> directRender(const Bytes& song, int rate, std::size_t frames,
                                std::size_t piece) {
    std::vector<std::size_t> reads;
    for (std::size_t done = 0; done < frames; done += piece)
        reads.push_back(std::min(piece, frames - done));
    return directRender(song, rate, reads);
}

// Gain comes before the clamp, and the clamp before the narrowing, which would otherwise wrap. At
// gain 1, a sample of 1.0 becomes 32768 and is held at 32767, while -1.0 fits as -32768.
std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain) {
    std::vector<std::int16_t> out;
    out.reserve(mix.size());
    for (float x : mix)
        out.push_back(
            std::int16_t(std::lrint(std::clamp(x * gain * 32768.0f, -32768.0f, 32767.0f))));
    return out;
}

std::vector<std::int16_t> readRaw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Halving rounds down, so an odd last byte is dropped: 7 bytes give 3 samples. A file that
    // cannot be opened gives none.
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::copy_n(bytes.data(), 2 * out.size(), reinterpret_cast<char*>(out.data()));
    return out;
}

Buffers splitBuffers(const std::vector<std::int16_t>& out, std::size_t bufferFrames) {
    Buffers b;
    const std::size_t values = 2 * bufferFrames;
    // A buffer is silent only if each of its values is exactly zero. Silent ones are noted by
    // index and the others joined in order; an incomplete buffer at the end is left out and not
    // counted.
    for (std::size_t at = 0; at + values <= out.size(); at += values, ++b.count) {
        const auto from = out.begin() + std::ptrdiff_t(at);
        const auto to = from + std::ptrdiff_t(values);
        if (std::all_of(from, to, [](std::int16_t v) { return v == 0; }))
            b.silence.push_back(b.count);
        else
            b.sound.insert(b.sound.end(), from, to);
    }
    return b;
}

// Returns how many silent buffers the device wrote before the song began, or -1 if what follows is
// not the start of expected. Expected may be longer than the output.
long leadingSilence(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& expected,
                    std::size_t bufferFrames) {
    const Buffers device = splitBuffers(out, bufferFrames);
    const Buffers song = splitBuffers(expected, bufferFrames);
    auto leading = [](const Buffers& b) {
        std::size_t n = 0;
        // Counts indices that run on from 0: silent buffers 0, 1, 2 and 7 give 3.
        while (n < b.silence.size() && b.silence[n] == n)
            ++n;
        return n;
    };
    // The song may open with silence of its own, which is not the device's delay: 5 silent buffers
    // heard and 1 in the song leave 4 to skip.
    const long skip = long(leading(device)) - long(leading(song));
    if (skip < 0)
        return -1;
    const std::size_t from = std::size_t(skip) * 2 * bufferFrames;
    const std::size_t values = device.count * 2 * bufferFrames; // whole buffers only
    // This must come before std::equal, which is given no end for expected and would read past it.
    if (from >= values || values - from > expected.size())
        return -1; // nothing but silence, or more than expected
    return std::equal(out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(values),
                      expected.begin())
               ? skip
               : -1;
}

Scratch::Scratch() {
    // mkdtemp writes the unique name over the six X's in place, so it needs a string it can
    // change. If it fails, dir is not set.
    std::string name = (std::filesystem::temp_directory_path() / "raftsound-XXXXXX").string();
    if (mkdtemp(name.data()))
        dir = name;
}

Scratch::~Scratch() {
    // Passing an error_code keeps remove_all from throwing out of the destructor when a file
    // cannot be removed.
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ignored);
}

// A file already there under this name is replaced. The stream closes on return, so the caller
// gets the path of a file that has been written out.
std::string Scratch::write(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = dir / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file.string();
}

} // namespace fixture
