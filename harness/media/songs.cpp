#include "media/songs.h"

#include "xmwriter.h"

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

namespace harness {

Bytes tune() {
    generators::Module m;
    m.name = "tune";
    m.channels = 2;
    m.speed = 3;
    m.bpm = 125;
    m.orders = {0, 1};
    m.restart = 1;
    m.instruments.push_back(
        generators::simpleInstrument("sine", generators::sineSample(32, 4, 20000)));
    const int notes[2][2][2] = {{{0, 4}, {7, 11}},
                                {{9, 2}, {5, 0}}}; // [pattern][row half][channel]
    for (int p = 0; p < 2; ++p) {
        generators::Pattern pattern = generators::makePattern(8, 2);
        for (int half = 0; half < 2; ++half)
            for (int ch = 0; ch < 2; ++ch) {
                generators::Cell& cell = pattern.rows[size_t(half * 4)][size_t(ch)];
                cell.note = generators::note(4 - ch, notes[p][half][ch]);
                cell.instrument = 1;
                cell.volume = generators::volume(ch == 0 ? 64 : 40);
            }
        m.patterns.push_back(pattern);
    }
    return generators::serialise(m);
}

Bytes loud() {
    generators::Module m;
    m.name = "loud";
    m.channels = 8;
    m.orders = {0};
    m.instruments.push_back(
        generators::simpleInstrument("sine", generators::sineSample(64, 2, 32767)));
    generators::Pattern pattern = generators::makePattern(16, 8);
    for (int ch = 0; ch < 8; ++ch) {
        generators::Cell& cell = pattern.rows[0][size_t(ch)];
        cell.note = generators::note(4, 0);
        cell.instrument = 1;
        cell.volume = generators::volume(64);
    }
    m.patterns.push_back(pattern);
    return generators::serialise(m);
}

Bytes duet(bool packed) {
    generators::Module m;
    m.name = "duet";
    m.channels = 2;
    m.speed = 3;
    m.orders = {0};
    m.instruments.push_back(
        generators::simpleInstrument("high", generators::sineSample(32, 8, 16000)));
    generators::Sample low;
    low.name = "low";
    low.sixteenBit = false;
    low.packed = packed;
    for (int i = 0; i < 256; ++i) // four periods of a sine, looped
        low.data.push_back(std::int16_t(generators::sine(std::uint32_t(i) << 26) * 90 / 32767));
    low.loop = generators::Loop::forward;
    low.loopLength = 256;
    m.instruments.push_back(generators::simpleInstrument("low", low));
    generators::Pattern pattern = generators::makePattern(16, 2);
    for (int row = 0; row < 16; row += 4)
        for (int ch = 0; ch < 2; ++ch) {
            generators::Cell& cell = pattern.rows[std::size_t(row)][std::size_t(ch)];
            cell.note = generators::note(4 - ch, row / 2 + 3 * ch);
            cell.instrument = std::uint8_t(ch + 1);
            cell.volume = generators::volume(48);
        }
    m.patterns.push_back(pattern);
    return generators::serialise(m);
}

Bytes panned() {
    generators::Module m;
    m.name = "panned";
    m.channels = 2;
    m.speed = 3;
    m.bpm = 125;
    m.orders = {0};
    for (int pan : {0, 255}) {
        generators::Sample sine = generators::sineSample(32, 4, 20000);
        sine.panning = std::uint8_t(pan);
        m.instruments.push_back(generators::simpleInstrument(pan ? "right" : "left", sine));
    }
    generators::Pattern pattern = generators::makePattern(8, 2);
    pattern.rows[0][0] = {generators::note(4, 0), 1, generators::volume(64), 0, 0};
    pattern.rows[4][0].note = generators::keyOff; // no envelope: silent at once
    pattern.rows[4][1] = {generators::note(4, 7), 2, generators::volume(64), 0, 0};
    m.patterns.push_back(pattern);
    return generators::serialise(m);
}

bool libopenmptOpens(const Bytes& song) {
    try {
        std::ostringstream log;
        openmpt::module module(song, log);
        return true;
    } catch (...) {
        return false;
    }
}

Bytes head(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(n, bytes.size())));
}

} // namespace harness
