// Writes a dense test song: 32 channels, each with a note sounding on every
// row and an effect running between notes, so the mixer never has an idle
// voice. For the mix benchmark only; not a song anybody should listen to.
//
//   bench_densesong OUT.xm
#include "noise.h"
#include "xmwriter.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int channels = 32;
constexpr int rows = 64;
constexpr int patterns = 8;

// A looped buzz with deterministic noise in it, 16- or 8-bit.
generators::Sample buzz(int period, bool sixteenBit, generators::Loop loop) {
    generators::Sample s;
    s.name = "buzz";
    s.sixteenBit = sixteenBit;
    generators::Noise noise(7);
    const int frames = period * 16;
    const int peak = sixteenBit ? 20000 : 100;
    for (int i = 0; i < frames; ++i) {
        const int saw = (i % period) * 2 * peak / period - peak;
        const int grain = int(noise.byte()) - 128;
        s.data.push_back(std::int16_t(saw * 3 / 4 + grain * peak / 512));
    }
    s.loop = loop;
    s.loopStart = std::uint32_t(period);
    s.loopLength = std::uint32_t(frames - period);
    return s;
}

generators::Instrument withEnvelope(generators::Instrument in) {
    in.volumeEnvelope.on = true;
    in.volumeEnvelope.points = {{0, 64}, {8, 40}, {40, 32}, {120, 0}};
    in.volumeEnvelope.sustain = 2;
    in.fadeout = 512;
    in.vibratoType = 0;
    in.vibratoDepth = 4;
    in.vibratoRate = 8;
    return in;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: bench_densesong OUT.xm\n");
        return 2;
    }
    generators::Module m;
    m.name = "dense";
    m.channels = channels;
    m.speed = 3;
    m.bpm = 140;
    m.instruments = {
        generators::simpleInstrument("sine", generators::sineSample(128, 4)),
        withEnvelope(
            generators::simpleInstrument("buzz16", buzz(100, true, generators::Loop::forward))),
        generators::simpleInstrument("buzz8", buzz(90, false, generators::Loop::pingPong)),
        withEnvelope(generators::simpleInstrument("sine2", generators::sineSample(64, 8, 16000))),
    };

    // Every channel plays a note on even rows and an effect on odd ones:
    // vibrato, slides, arpeggio and portamento keep every voice changing.
    const generators::Effect effects[] = {generators::fxVibrato,   generators::fxVolSlide,
                                          generators::fxArpeggio,  generators::fxPortaUp,
                                          generators::fxPortaDown, generators::fxPanSlide};
    const std::uint8_t params[] = {0x46, 0x11, 0x37, 0x04, 0x04, 0x21};
    for (int p = 0; p < patterns; ++p) {
        generators::Pattern pat = generators::makePattern(rows, channels);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < channels; ++c) {
                generators::Cell& cell = pat.rows[r][c];
                const int e = (c + r / 2 + p) % 6;
                if (r % 2 == 0) {
                    const int step = (c * 5 + r * 3 + p * 7) % 36;
                    cell.note = generators::note(2 + step / 12, step % 12);
                    cell.instrument = std::uint8_t(1 + (c + p) % 4);
                    cell.volume = generators::volume(20 + (c * 3 + r) % 24);
                } else {
                    cell.volume = generators::volPan((c * 7 + r) % 16);
                }
                cell.effect = effects[e];
                cell.param = params[e];
            }
        m.patterns.push_back(pat);
        m.orders.push_back(std::uint8_t(p));
    }
    return generators::writeXm(m, argv[1]) ? 0 : 1;
}
