// Plain data for a FastTracker 2 Extended Module (version 1.04) and a writer for it.
// Everything is by value; fill the structures and call serialise() or writeXm().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace generators {

// Note numbers: 1 is C-0, 49 is C-4 (the sample's own rate at relative note 0), 97 is key-off.
constexpr std::uint8_t noNote = 0;
constexpr std::uint8_t keyOff = 97;
// semitone 0..11 from C; note(4, 0) is C-4.
constexpr std::uint8_t note(int octave, int semitone) {
    return std::uint8_t(1 + 12 * octave + semitone);
}

// Volume column helpers: set volume 0..64, set panning 0..15, tone portamento speed 1..15.
constexpr std::uint8_t volume(int v) {
    return std::uint8_t(0x10 + v);
}
constexpr std::uint8_t volPan(int p) {
    return std::uint8_t(0xC0 + p);
}
constexpr std::uint8_t volPorta(int s) {
    return std::uint8_t(0xF0 + s);
}

// Effect numbers as stored in the file (the letters of the tracker's effect column).
enum Effect : std::uint8_t {
    fxArpeggio = 0x0,
    fxPortaUp = 0x1,
    fxPortaDown = 0x2,
    fxTonePorta = 0x3,
    fxVibrato = 0x4,
    fxVolSlide = 0xA,
    fxPosJump = 0xB,
    fxSetVolume = 0xC,
    fxPatternBreak = 0xD,
    fxExtended = 0xE, // param high nibble picks the sub-effect, e.g. 0xC3 cuts after 3 ticks
    fxSetSpeed = 0xF, // below 0x20 ticks per row, from 0x20 beats per minute
    fxGlobalVolume = 0x10,
    fxKeyOff = 0x14,
    fxPanSlide = 0x19,
    fxRetrig = 0x1B,
};

struct Cell {
    std::uint8_t note = noNote;
    std::uint8_t instrument = 0; // 1-based, 0 for none
    std::uint8_t volume = 0;     // volume column byte, 0 for none
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

struct Pattern {
    // rows[row][channel]; a row shorter than the module's channel count is padded with empty cells.
    std::vector<std::vector<Cell>> rows;
};

struct EnvelopePoint {
    uint16_t tick = 0;
    std::uint8_t value = 0; // 0..64
};

struct Envelope {
    bool on = false;
    std::vector<EnvelopePoint> points; // at most 12, ticks rising, first at tick 0
    int sustain = -1;                  // point index, -1 for none
    int loopStart = -1, loopEnd = -1;  // point indices, -1 for no loop
};

enum class Loop : std::uint8_t { none = 0, forward = 1, pingPong = 2 };

struct Sample {
    std::string name; // up to 22 characters
    bool sixteenBit = true;
    std::vector<int16_t> data; // frames; -128..127 when 8-bit
    Loop loop = Loop::none;
    uint32_t loopStart = 0, loopLength = 0; // in frames
    std::uint8_t volume = 64;
    int8_t finetune = 0;
    std::uint8_t panning = 128;
    int8_t relativeNote = 0;
    // Stored as ModPlug's 4-bit ADPCM (8-bit samples only): a table of 16
    // steps, then half a byte a frame. Lossy: each frame becomes the nearest
    // value one step from the last reaches.
    bool packed = false;
};

struct Instrument {
    std::string name; // up to 22 characters
    std::vector<Sample> samples;
    std::array<std::uint8_t, 96> keymap{}; // sample index per note
    Envelope volumeEnvelope, panningEnvelope;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
};

struct Module {
    std::string name;                 // up to 20 characters
    std::string tracker = "xmwriter"; // up to 20 characters
    int channels = 4;                 // 1..32 (even counts are what FT2 itself writes)
    int speed = 6;                    // ticks per row
    int bpm = 125;
    bool linear = true; // linear frequency table, else Amiga periods
    std::vector<std::uint8_t> orders;
    int restart = 0;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
};

// Empty text when the module fits the format, else why it does not.
std::string check(const Module& m);
// The file's bytes; empty when check() fails.
std::vector<std::uint8_t> serialise(const Module& m);
// Writes serialise(m) to path; false (with a line on standard output) on failure.
bool writeXm(const Module& m, const std::string& path);

// Where instrument `index` (from 0) begins in a file serialise() made, by the
// sizes the file itself gives; the instrument count for where the last one
// ends. For cutting files short on purpose.
size_t instrumentOffset(const std::vector<uint8_t>& file, size_t index);

// Small helpers for tiny songs.
// sin(2*pi*phase/2^32) scaled to -32767..32767, in integers so generated data is the same
// everywhere.
int sine(uint32_t phase);
Pattern makePattern(int rows, int channels);
// A 16-bit sine looped over `cycles` whole periods of `period` frames, peak `amplitude`.
Sample sineSample(int period, int cycles, int amplitude = 24000);
// One sample on every note, no envelopes.
Instrument simpleInstrument(const std::string& name, Sample s);

} // namespace generators
