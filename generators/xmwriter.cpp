/*
 * Builds the bytes of an Extended Module music file from a Module in memory, and holds small
 * helpers for making its contents. check goes over the module first and returns the reason for a
 * refusal, or an empty string; serialise writes only after that, so the writing functions rely on
 * its limits without testing them again. They append to one shared Out in file order: header,
 * patterns, then instruments with their samples. instrumentOffset walks the same layout in
 * finished bytes, so a change to a header's size or to the sample packing concerns both.
 */
#include "xmwriter.h"

#include "write.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace generators {
namespace {

class Out {
public:
    std::vector<uint8_t> bytes;
    void u8(unsigned v) { bytes.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Fixed-width text, padded with zeros (FT2 pads names with spaces or zeros alike).
    void text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? uint8_t(s[i]) : 0);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Overwrites a 16-bit value written earlier, once its size is known.
    void patch16(size_t at, unsigned v) {
        bytes[at] = uint8_t(v & 0xFF);
        bytes[at + 1] = uint8_t(v >> 8);
    }
};

// A negative sustain or loop index means there is none. The points are checked even when the
// envelope is off, since they are written all the same.
std::string checkEnvelope(const Envelope& e, const std::string& where) {
    if (e.points.size() > 12)
        return where + ": more than 12 envelope points";
    if (e.on && e.points.empty())
        return where + ": envelope on without points";
    for (size_t i = 0; i < e.points.size(); ++i) {
        if (e.points[i].value > 64)
            return where + ": envelope value above 64";
        if (i > 0 && e.points[i].tick <= e.points[i - 1].tick)
            return where + ": envelope ticks must rise";
    }
    if (!e.points.empty() && e.points[0].tick != 0)
        return where + ": first envelope point must be at tick 0";
    int n = int(e.points.size());
    if (e.sustain >= n)
        return where + ": sustain point out of range";
    if ((e.loopStart >= 0) != (e.loopEnd >= 0) || e.loopStart >= n || e.loopEnd >= n ||
        e.loopStart > e.loopEnd)
        return where + ": bad envelope loop";
    return {};
}

std::string checkSample(const Sample& s, const std::string& where) {
    if (s.name.size() > 22)
        return where + ": name longer than 22";
    if (s.packed && s.sixteenBit)
        return where + ": packed samples are 8-bit";
    if (s.volume > 64)
        return where + ": volume above 64";
    if (!s.sixteenBit)
        for (int16_t v : s.data)
            if (v < -128 || v > 127)
                return where + ": 8-bit value out of range";
    if (s.loop != Loop::none &&
        (s.loopLength == 0 || uint64_t(s.loopStart) + s.loopLength > s.data.size()))
        return where + ": loop outside the data";
    return {};
}

// A missing sustain or loop point is written as 0, itself a valid index, so these bits tell a
// reader whether one is set: 1 for on, 2 for sustain, 4 for loop.
uint8_t envelopeFlags(const Envelope& e) {
    return uint8_t((e.on ? 1 : 0) | (e.sustain >= 0 ? 2 : 0) | (e.loopStart >= 0 ? 4 : 0));
}

// Room for 12 points is filled whatever the count, 12 * 4 = 48 bytes, to keep the instrument
// header's size fixed.
void writeEnvelopePoints(Out& o, const Envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        o.u16(i < e.points.size() ? e.points[i].tick : 0);
        o.u16(i < e.points.size() ? e.points[i].value : 0);
    }
}

void writePattern(Out& o, const Pattern& p, int channels) {
    o.u32(9); // header length
    o.u8(0);  // packing type
    o.u16(unsigned(p.rows.size()));
    size_t sizeAt = o.bytes.size();
    o.u16(0);
    size_t start = o.bytes.size();
    for (const auto& row : p.rows) {
        for (int ch = 0; ch < channels; ++ch) {
            Cell c = ch < int(row.size()) ? row[ch] : Cell{};
            uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
            // Bit i stands for field i, and a zero field counts as absent: note 49 with instrument
            // 1 and nothing else becomes 0x83, 49, 1. An empty cell, or one beyond the end of a
            // short row, still takes its 0x80 byte, because a reader finds the rows by counting
            // cells.
            uint8_t mask = 0;
            for (int i = 0; i < 5; ++i)
                if (fields[i])
                    mask |= uint8_t(1 << i);
            // A full cell is cheapest unpacked; otherwise a flag byte says which fields follow.
            if (mask != 0x1F)
                o.u8(0x80 | mask);
            for (int i = 0; i < 5; ++i)
                if (fields[i])
                    o.u8(fields[i]);
        }
    }
    // A cell takes at most 5 bytes, packed or not, so the largest pattern check allows, 256 rows
    // of 32 channels, comes to 40960 and fits 16 bits.
    o.patch16(sizeAt, unsigned(o.bytes.size() - start));
}

// The steps of the packed samples' table: fine near zero, up to a full swing.
constexpr int8_t adpcmSteps[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};

// Two frames a byte, low nibble first; each nibble picks the step added to the
// last value, wrapping as 8 bits do.
void writePackedData(Out& o, const Sample& s) {
    for (int8_t step : adpcmSteps)
        o.u8(uint8_t(step));
    // The value a reader will have reached, not the true one: choosing each step from it keeps
    // errors from piling up. Two frames of 100 go to 64 by step number 7, then to 96 by number 6,
    // which makes the byte 0x67.
    int value = 0;
    unsigned pending = 0;
    for (size_t i = 0; i < s.data.size(); ++i) {
        unsigned best = 0;
        int bestValue = 0;
        for (unsigned n = 0; n < 16; ++n) {
            const int next = int8_t(uint8_t(value + adpcmSteps[n]));
            if (n == 0 || std::abs(next - s.data[i]) < std::abs(bestValue - s.data[i])) {
                best = n;
                bestValue = next;
            }
        }
        value = bestValue;
        if (i % 2 == 0)
            pending = best;
        else
            o.u8(pending | best << 4);
    }
    // An odd count leaves a last nibble without a partner; instrumentOffset allows for this byte
    // by rounding up.
    if (s.data.size() % 2 != 0)
        o.u8(pending);
}

void writeSampleData(Out& o, const Sample& s) {
    if (s.packed) {
        writePackedData(o, s);
        return;
    }
    // Each value is stored as its difference from the one before, the first from 0. Cutting the
    // difference to the sample's width loses nothing, because the reader's sum wraps too: in 8
    // bits, 100 to -100 is stored as 56, and 100 + 56 = 156 reads as -100.
    int prev = 0;
    for (int16_t v : s.data) {
        if (s.sixteenBit)
            o.u16(unsigned(v - prev) & 0xFFFF);
        else
            o.u8(unsigned(v - prev) & 0xFF);
        prev = v;
    }
}

void writeInstrument(Out& o, const Instrument& in) {
    // The full header even without samples: some readers lose the name of a
    // short last instrument.
    o.u32(263);
    o.text(in.name, 22);
    o.u8(0); // type, always 0
    o.u16(unsigned(in.samples.size()));
    o.u32(40); // sample header size
    // The 263 given above is a fixed sum: 33 bytes up to here, 96 of keymap, 96 of envelope
    // points, 16 from the point counts to the fadeout, and 22 reserved. A field added or widened
    // has to be counted there.
    for (uint8_t k : in.keymap)
        o.u8(k);
    writeEnvelopePoints(o, in.volumeEnvelope);
    writeEnvelopePoints(o, in.panningEnvelope);
    const Envelope* envs[2] = {&in.volumeEnvelope, &in.panningEnvelope};
    for (const Envelope* e : envs)
        o.u8(unsigned(e->points.size()));
    for (const Envelope* e : envs) {
        o.u8(unsigned(e->sustain < 0 ? 0 : e->sustain));
        o.u8(unsigned(e->loopStart < 0 ? 0 : e->loopStart));
        o.u8(unsigned(e->loopEnd < 0 ? 0 : e->loopEnd));
    }
    for (const Envelope* e : envs)
        o.u8(envelopeFlags(*e));
    o.u8(in.vibratoType);
    o.u8(in.vibratoSweep);
    o.u8(in.vibratoDepth);
    o.u8(in.vibratoRate);
    o.u16(in.fadeout);
    o.zeros(22); // reserved
    for (const Sample& s : in.samples) {
        // Lengths and loops are written in bytes, not frames, so 128 frames of 16 bits give 256. A
        // packed sample gives its frame count, not its packed size.
        uint32_t width = s.sixteenBit ? 2 : 1;
        bool looped = s.loop != Loop::none;
        o.u32(uint32_t(s.data.size()) * width);
        o.u32(looped ? s.loopStart * width : 0);
        o.u32(looped ? s.loopLength * width : 0);
        o.u8(s.volume);
        o.u8(uint8_t(s.finetune));
        o.u8(unsigned(s.loop) | (s.sixteenBit ? 0x10 : 0));
        o.u8(s.panning);
        o.u8(uint8_t(s.relativeNote));
        o.u8(s.packed ? 0xAD : 0); // ModPlug's mark for ADPCM, else delta-coded
        o.text(s.name, 22);
    }
    for (const Sample& s : in.samples)
        writeSampleData(o, s);
}

} // namespace

std::string check(const Module& m) {
    if (m.name.size() > 20 || m.tracker.size() > 20)
        return "module or tracker name longer than 20";
    if (m.channels < 1 || m.channels > 32)
        return "channel count outside 1..32";
    if (m.speed < 1 || m.speed > 31 || m.bpm < 32 || m.bpm > 255)
        return "speed outside 1..31 or BPM outside 32..255";
    if (m.orders.empty() || m.orders.size() > 256)
        return "order count outside 1..256";
    if (m.restart < 0 || m.restart >= int(m.orders.size()))
        return "restart position outside the order list";
    if (m.patterns.empty() || m.patterns.size() > 256)
        return "pattern count outside 1..256";
    for (uint8_t o : m.orders)
        if (o >= m.patterns.size())
            return "order names a missing pattern";
    if (m.instruments.size() > 128)
        return "more than 128 instruments";
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const std::string where = "pattern " + std::to_string(p);
        const auto& rows = m.patterns[p].rows;
        if (rows.empty() || rows.size() > 256)
            return where + ": row count outside 1..256";
        for (const auto& row : rows) {
            if (int(row.size()) > m.channels)
                return where + ": row wider than the channel count";
            // Instrument numbers in cells start at 1, with 0 for none, so a number equal to the
            // count is still valid.
            for (const Cell& c : row)
                if (c.note > keyOff || c.instrument > m.instruments.size())
                    return where + ": bad note or instrument number";
        }
    }
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const Instrument& in = m.instruments[i];
        const std::string where = "instrument " + std::to_string(i + 1);
        if (in.name.size() > 22)
            return where + ": name longer than 22";
        if (in.samples.size() > 16)
            return where + ": more than 16 samples";
        for (uint8_t k : in.keymap)
            if (!in.samples.empty() && k >= in.samples.size())
                return where + ": keymap names a missing sample";
        for (const Envelope* e : {&in.volumeEnvelope, &in.panningEnvelope})
            if (auto why = checkEnvelope(*e, where); !why.empty())
                return why;
        for (size_t s = 0; s < in.samples.size(); ++s)
            if (auto why = checkSample(in.samples[s], where + " sample " + std::to_string(s));
                !why.empty())
                return why;
    }
    return {};
}

std::vector<uint8_t> serialise(const Module& m) {
    if (!check(m).empty())
        return {};
    Out o;
    // The fields before the header size come to 17 + 20 + 1 + 20 + 2 = 60 bytes, the offset
    // instrumentOffset starts from.
    o.text("Extended Module: ", 17);
    o.text(m.name, 20);
    o.u8(0x1A);
    o.text(m.tracker, 20);
    o.u16(0x0104);
    // 4 for the size itself, 16 for eight 16-bit numbers and 256 for the orders.
    o.u32(276); // header size, counted from this field
    o.u16(unsigned(m.orders.size()));
    o.u16(unsigned(m.restart));
    o.u16(unsigned(m.channels));
    o.u16(unsigned(m.patterns.size()));
    o.u16(unsigned(m.instruments.size()));
    o.u16(m.linear ? 1 : 0);
    o.u16(unsigned(m.speed));
    o.u16(unsigned(m.bpm));
    for (size_t i = 0; i < 256; ++i)
        o.u8(i < m.orders.size() ? m.orders[i] : 0);
    for (const Pattern& p : m.patterns)
        writePattern(o, p, m.channels);
    for (const Instrument& in : m.instruments)
        writeInstrument(o, in);
    return o.bytes;
}

bool writeXm(const Module& m, const std::string& path) {
    // serialise checks again but can only return nothing; asking here gives a reason to print and
    // leaves an existing file untouched.
    if (auto why = check(m); !why.empty()) {
        std::printf("Cannot write %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    bool opened = false;
    if (writeBytes(path, serialise(m), &opened))
        return true;
    if (!opened)
        std::printf("Cannot open %s for writing\n", path.c_str());
    else
        std::printf("Cannot write %s\n", path.c_str());
    return false;
}

// Steps over everything before instrument `index`, counted from 0; an index equal to the
// instrument count gives the end of the last one. Bytes are read with at(), so a file that ends
// too soon throws std::out_of_range.
size_t instrumentOffset(const std::vector<uint8_t>& file, size_t index) {
    auto u16 = [&](size_t at) { return size_t(file.at(at) | file.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t at = 60 + u32(60);
    for (size_t p = 0; p < u16(70); ++p)
        at += u32(at) + u16(at + 7);
    for (size_t i = 0; i < index; ++i) {
        const size_t samples = u16(at + 27);
        const size_t headers = at + u32(at);
        at = headers + 40 * samples;
        for (size_t s = 0; s < samples; ++s) {
            const size_t length = u32(headers + 40 * s);
            // Byte 17 of a sample header marks packing. The length then counts frames, so 5 of
            // them take the 16-byte table and 3 bytes more.
            at += file.at(headers + 40 * s + 17) == 0xAD ? 16 + (length + 1) / 2 : length;
        }
    }
    return at;
}

// The full range of `phase` is one cycle, and the result runs from -32767 to 32767. The top two
// bits pick the quarter, and the rest is the place within it in Q30.
int sine(uint32_t phase) {
    constexpr int64_t one = int64_t(1) << 30;
    constexpr int64_t halfPi = 1686629713; // pi/2 in Q30
    uint32_t quadrant = phase >> 30;
    int64_t f = phase & 0x3FFFFFFF;
    // Odd quarters run backwards: phase 0x40000000 has f = 0, which becomes one and so gives the
    // peak, 32767.
    if (quadrant & 1)
        f = one - f;
    int64_t x = (f * halfPi) >> 30;
    int64_t x2 = (x * x) >> 30;
    // Taylor series to x^11 in Horner form; error below 1e-7.
    int64_t t = one;
    // The divisors are 10 * 11, 8 * 9, 6 * 7, 4 * 5 and 2 * 3, the ratios between successive odd
    // factorials, innermost term first.
    for (int64_t d : {110, 72, 42, 20, 6})
        t = one - ((x2 * t) >> 30) / d;
    // Rounded while still positive and negated afterwards, so the two halves of the wave mirror
    // each other exactly.
    int64_t r = ((((x * t) >> 30) * 32767) + (one >> 1)) >> 30;
    return int(quadrant >= 2 ? -r : r);
}

Pattern makePattern(int rows, int channels) {
    Pattern p;
    p.rows.assign(size_t(rows), std::vector<Cell>(size_t(channels)));
    return p;
}

// The loop holds whole cycles, so its end meets its start without a jump. `amplitude` is the peak
// value itself: with a period of 4 the frames are 0, amplitude, 0, -amplitude.
Sample sineSample(int period, int cycles, int amplitude) {
    Sample s;
    s.name = "sine";
    int frames = period * cycles;
    for (int i = 0; i < frames; ++i) {
        uint32_t phase = uint32_t((uint64_t(i % period) << 32) / uint64_t(period));
        s.data.push_back(int16_t((int64_t(sine(phase)) * amplitude) / 32767));
    }
    s.loop = Loop::forward;
    s.loopStart = 0;
    s.loopLength = uint32_t(frames);
    return s;
}

Instrument simpleInstrument(const std::string& name, Sample s) {
    Instrument in;
    in.name = name;
    in.samples.push_back(std::move(s));
    return in;
}

} // namespace generators
