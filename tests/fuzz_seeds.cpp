// Writes the fuzzer's seed songs into the directory given: small modules from
// our XM writer, each leaning on a different part of the format so mutation
// starts from every kind of chunk and effect.
#include "xmwriter.h"

#include <cstdio>
#include <string>

namespace {

generators::Cell play(int octave, int semitone, int instrument = 1) {
    generators::Cell c;
    c.note = generators::note(octave, semitone);
    c.instrument = uint8_t(instrument);
    c.volume = generators::volume(48);
    return c;
}

// The common start for the seeds: one pattern of eight empty rows, played once, and one instrument
// with a sine sample. Callers add to it or overwrite parts, so instrument 1 and pattern 0 can be
// relied on.
generators::Module base(const char* name, int channels) {
    generators::Module m;
    m.name = name;
    m.channels = channels;
    m.orders = {0};
    m.instruments.push_back(
        generators::simpleInstrument("sine", generators::sineSample(16, 4, 20000)));
    m.patterns.push_back(generators::makePattern(8, channels));
    return m;
}

// Two channels, two patterns, a restart position.
generators::Module plain() {
    generators::Module m = base("plain", 2);
    m.patterns.push_back(generators::makePattern(4, 2));
    m.orders = {0, 1, 0};
    // An index into orders, not a pattern number: after the last order, play resumes at orders[1],
    // which is pattern 1.
    m.restart = 1;
    m.patterns[0].rows[0][0] = play(4, 0);
    m.patterns[0].rows[4][1] = play(3, 7);
    m.patterns[1].rows[0][0] = play(5, 2);
    m.patterns[1].rows[2][0].note = generators::keyOff;
    return m;
}

// Pitch and volume effects on every row.
generators::Module effects() {
    generators::Module m = base("effects", 4);
    const generators::Effect fx[] = {generators::fxArpeggio,  generators::fxPortaUp,
                                     generators::fxPortaDown, generators::fxTonePorta,
                                     generators::fxVibrato,   generators::fxVolSlide,
                                     generators::fxRetrig,    generators::fxPanSlide};
    for (int row = 0; row < 8; ++row) {
        // Notes move diagonally over the four channels, so row 5 lands on channel 1.
        generators::Cell& c = m.patterns[0].rows[size_t(row)][size_t(row % 4)];
        // This replaces the whole cell, so effect and parameter must be set after it.
        c = play(4, row);
        c.effect = fx[row];
        // Both hex digits are equal and nonzero, from 0x11 on row 0 to 0x88 on row 7, so effects
        // that read the digits separately get two live values.
        c.param = uint8_t(0x11 * (row + 1));
    }
    // Row 3's note is on channel 3, so this replaces its plain volume and joins a volume-column
    // slide to the tone portamento effect. Row 5's note is on channel 1, so the next line fills a
    // cell that has no note.
    m.patterns[0].rows[3][3].volume = generators::volPorta(4);
    m.patterns[0].rows[5][2].volume = generators::volPan(9);
    return m;
}

// Flow effects: speed, tempo, jumps, breaks, global volume, key-off effect.
generators::Module flow() {
    generators::Module m = base("flow", 2);
    m.patterns.push_back(generators::makePattern(6, 2));
    m.orders = {0, 1};
    generators::Pattern& a = m.patterns[0];
    a.rows[0][0] = play(4, 0);
    // One effect does two jobs by its parameter: below 0x20 it sets the ticks per row, from 0x20
    // up the tempo. The values 2 and 0x60 reach both.
    a.rows[1][1].effect = generators::fxSetSpeed;
    a.rows[1][1].param = 2;
    a.rows[2][1].effect = generators::fxSetSpeed;
    a.rows[2][1].param = 0x60;
    a.rows[3][1].effect = generators::fxGlobalVolume;
    a.rows[3][1].param = 0x20;
    // Leaves pattern 0 at row 4 and enters the next order at row 2.
    a.rows[4][1].effect = generators::fxPatternBreak;
    a.rows[4][1].param = 0x02;
    generators::Pattern& b = m.patterns[1];
    b.rows[0][0] = play(3, 5);
    b.rows[1][0].effect = generators::fxKeyOff;
    b.rows[1][0].param = 1;
    b.rows[2][0].effect = generators::fxExtended;
    b.rows[2][0].param = 0xC3;
    // Jumps back to order 0, so the song loops before pattern 1 reaches its last row.
    b.rows[3][1].effect = generators::fxPosJump;
    b.rows[3][1].param = 0;
    return m;
}

// Envelopes with sustain and loop, fadeout, auto-vibrato, 8-bit ping-pong sample.
generators::Module envelopes() {
    generators::Module m = base("envelopes", 2);
    // The level of 100 fits a signed byte, which the 8-bit setting below needs; base's 20000 would
    // not.
    generators::Sample s = generators::sineSample(20, 3, 100);
    s.sixteenBit = false;
    s.loop = generators::Loop::pingPong;
    // The loop covers 30 frames from frame 10, so it turns back at frame 40.
    s.loopStart = 10;
    s.loopLength = 30;
    s.finetune = -20;
    s.relativeNote = 12;
    generators::Instrument& in = m.instruments[0];
    // Replaces the sample from base instead of adding a second one.
    in.samples = {s};
    in.volumeEnvelope = {true, {{0, 64}, {4, 20}, {10, 50}, {20, 0}}, 2, 1, 2};
    in.panningEnvelope = {true, {{0, 0}, {8, 64}}, -1, -1, -1};
    in.vibratoType = 1;
    in.vibratoSweep = 4;
    in.vibratoDepth = 8;
    in.vibratoRate = 20;
    in.fadeout = 800;
    m.patterns[0].rows[0][0] = play(4, 0);
    // On the same channel as the note, so the release lets the envelope move past its sustain
    // point and starts the fadeout.
    m.patterns[0].rows[5][0].note = generators::keyOff;
    return m;
}

// Several samples in one instrument picked by the key map, Amiga periods,
// and an instrument with no sample at all.
generators::Module keymap() {
    generators::Module m = base("keymap", 2);
    m.linear = false;
    generators::Instrument& in = m.instruments[0];
    // Becomes sample 1, next to base's sample 0.
    in.samples.push_back(generators::sineSample(12, 2, 9000));
    // With twelve keys to an octave, 48 begins octave 4: the octave 5 note below takes the new
    // sample, and the octave 2 note stays under the split.
    for (std::size_t k = 48; k < 96; ++k)
        in.keymap[k] = 1;
    generators::Instrument empty;
    empty.name = "empty";
    m.instruments.push_back(empty);
    m.patterns[0].rows[0][0] = play(2, 0);
    m.patterns[0].rows[2][0] = play(5, 0);
    // Instrument numbers in cells count from 1, so 2 is the empty one.
    m.patterns[0].rows[4][1] = play(4, 0, 2);
    return m;
}

// Every channel busy.
generators::Module dense() {
    generators::Module m = base("dense", 32);
    // Four channels share each row: 0, 8, 16 and 24 start on row 0. Channel 13 plays on row 5, in
    // octave 5, semitone 1.
    for (int ch = 0; ch < 32; ++ch)
        m.patterns[0].rows[size_t(ch % 8)][size_t(ch)] = play(2 + ch % 5, ch % 12);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: fuzz_seeds <directory>\n");
        return 2;
    }
    // All modules are built in memory before the first file is written.
    const std::pair<const char*, generators::Module> seeds[] = {
        {"seed-plain.xm", plain()},   {"seed-effects.xm", effects()},
        {"seed-flow.xm", flow()},     {"seed-envelopes.xm", envelopes()},
        {"seed-keymap.xm", keymap()}, {"seed-dense.xm", dense()},
    };
    // The first failed write ends the run with status 1, leaving earlier files in place; wrong
    // usage gives 2.
    for (const auto& [name, module] : seeds)
        if (!generators::writeXm(module, std::string(argv[1]) + "/" + name))
            return 1;
    return 0;
}
