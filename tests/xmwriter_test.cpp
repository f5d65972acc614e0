#include "files.h"
#include "media/render.h"
#include "media/xmp.h"
#include "xmwriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

using harness::openmptOnce;
using harness::pitchHz;
using harness::Render;
using harness::u16;
using harness::u32;
using harness::Xmp;

namespace {

// One channel of a looped sine note on C-4 from row 0, key-off at `offRow`, 16 rows.
generators::Module heldNote(int offRow, uint8_t noteNumber = generators::note(4, 0)) {
    generators::Module m;
    m.name = "held note";
    m.channels = 2;
    m.orders = {0};
    m.patterns.push_back(generators::makePattern(16, 2));
    m.patterns[0].rows[0][0] = {noteNumber, 1, generators::volume(64), 0, 0};
    m.patterns[0].rows[size_t(offRow)][0].note = generators::keyOff;
    m.instruments.push_back(generators::simpleInstrument("sine", generators::sineSample(32, 8)));
    return m;
}

} // namespace

TEST(XmWriter, HeaderFieldsAtTheirOffsets) {
    generators::Module m = heldNote(8);
    m.name = "tiny";
    m.speed = 3;
    m.bpm = 140;
    m.orders = {0, 1, 0};
    m.restart = 2;
    m.patterns.push_back(generators::makePattern(32, 2));
    std::vector<uint8_t> b = generators::serialise(m);
    ASSERT_GT(b.size(), 336u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
    EXPECT_EQ(std::string(b.begin() + 17, b.begin() + 21), "tiny");
    EXPECT_EQ(b[21], 0); // names are zero-padded
    EXPECT_EQ(b[37], 0x1A);
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 46), "xmwriter");
    EXPECT_EQ(u16(b, 58), 0x0104u);
    EXPECT_EQ(u32(b, 60), 276u);
    EXPECT_EQ(u16(b, 64), 3u); // orders
    EXPECT_EQ(u16(b, 66), 2u); // restart
    EXPECT_EQ(u16(b, 68), 2u); // channels
    EXPECT_EQ(u16(b, 70), 2u); // patterns
    EXPECT_EQ(u16(b, 72), 1u); // instruments
    EXPECT_EQ(u16(b, 74), 1u); // linear frequencies
    EXPECT_EQ(u16(b, 76), 3u);
    EXPECT_EQ(u16(b, 78), 140u);
    EXPECT_EQ(b[80], 0);
    EXPECT_EQ(b[81], 1);
    EXPECT_EQ(b[82], 0);
    // The first pattern header follows the 276-byte header.
    EXPECT_EQ(u32(b, 336), 9u);
    EXPECT_EQ(b[340], 0);
    EXPECT_EQ(u16(b, 341), 16u);

    m.linear = false;
    EXPECT_EQ(u16(generators::serialise(m), 74), 0u);
}

TEST(XmWriter, PacksCellsByWhichFieldsAreSet) {
    generators::Module m = heldNote(1);
    m.patterns[0] = generators::makePattern(2, 2);
    auto& rows = m.patterns[0].rows;
    rows[0][0] = {49, 1, 0x50, 0xC, 0x20}; // every field: written unpacked
    rows[1][0] = {49, 0, 0, 0, 0};
    rows[1][1] = {0, 0, 0, 0xF, 0x06};
    rows[1].pop_back(); // a short row is padded with an empty cell
    rows[1].push_back(
        {0, 0, 0, generators::fxArpeggio, 0x37}); // arpeggio is effect 0: only the param
    std::vector<uint8_t> b = generators::serialise(m);
    const std::vector<uint8_t> packed = {49, 1, 0x50, 0xC, 0x20, 0x80, 0x81, 49, 0x90, 0x37};
    ASSERT_EQ(u16(b, 343), packed.size());
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 345, b.begin() + 345 + 10), packed);

    rows[1].pop_back();
    rows[1].push_back({0, 0, 0, 0xF, 0x06});
    b = generators::serialise(m);
    EXPECT_EQ(b[353], 0x98);
    EXPECT_EQ(b[354], 0xF);
    EXPECT_EQ(b[355], 0x06);
}

TEST(XmWriter, LibxmpReadsBackInstrumentsAndDeltaCodedSamples) {
    generators::Module m = heldNote(8);
    m.instruments.push_back({}); // an instrument with no samples at all
    m.instruments[1].name = "empty";
    generators::Instrument& in = m.instruments[0];
    in.name = "test instrument";
    generators::Sample eight;
    eight.name = "eight";
    eight.sixteenBit = false;
    eight.data = {10, 20, 15, -128, 127, 0, -1};
    eight.loop = generators::Loop::pingPong;
    eight.loopStart = 2;
    eight.loopLength = 5;
    eight.volume = 40;
    eight.finetune = -16;
    eight.panning = 32;
    eight.relativeNote = -12;
    in.samples.push_back(eight);
    in.samples[0].data = {1000, -1000, 32767, -32768, 0, 12345};
    in.samples[0].loopStart = 1;
    in.samples[0].loopLength = 5;
    in.keymap[60] = 1;
    in.volumeEnvelope = {true, {{0, 0}, {4, 64}, {20, 32}, {40, 10}}, 2, 1, 3};
    in.panningEnvelope = {true, {{0, 32}, {10, 48}}, -1, -1, -1};
    in.fadeout = 1234;
    in.vibratoType = 1;
    in.vibratoSweep = 20;
    in.vibratoDepth = 3;
    in.vibratoRate = 9;
    m.patterns[0].rows[4][1] = {generators::note(5, 0), 2, generators::volume(40),
                                generators::fxVolSlide, 0x12};

    std::vector<uint8_t> bytes = generators::serialise(m);
    Xmp x(bytes);
    ASSERT_TRUE(x.loaded);
    const xmp_module* mod = x.info().mod;
    EXPECT_STREQ(mod->name, "held note");
    EXPECT_EQ(mod->chn, 2);
    EXPECT_EQ(mod->ins, 2);
    ASSERT_EQ(mod->smp, 2);
    const xmp_instrument& xi = mod->xxi[0];
    EXPECT_STREQ(xi.name, "test instrument");
    EXPECT_STREQ(mod->xxi[1].name, "empty");
    EXPECT_EQ(mod->xxi[1].nsm, 0);
    EXPECT_EQ(xi.nsm, 2);
    EXPECT_EQ(xi.aei.npt, 4);
    EXPECT_EQ(xi.aei.flg, XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP);
    EXPECT_EQ(xi.aei.sus, 2);
    EXPECT_EQ(xi.aei.lps, 1);
    EXPECT_EQ(xi.aei.lpe, 3);
    EXPECT_EQ(xi.aei.data[6], 40);
    EXPECT_EQ(xi.aei.data[7], 10);
    EXPECT_EQ(xi.pei.npt, 2);
    EXPECT_EQ(xi.pei.flg, XMP_ENVELOPE_ON);
    EXPECT_EQ(xi.pei.data[3], 48);
    // libxmp scales these, so read them where the format puts them.
    size_t at = generators::instrumentOffset(bytes, 0);
    EXPECT_EQ(u32(bytes, at), 263u);
    EXPECT_EQ(bytes[at + 33 + 60], 1);
    EXPECT_EQ(bytes[at + 33 + 59], 0);
    EXPECT_EQ(bytes[at + 235], 1); // vibrato type, sweep, depth, rate
    EXPECT_EQ(bytes[at + 236], 20);
    EXPECT_EQ(bytes[at + 237], 3);
    EXPECT_EQ(bytes[at + 238], 9);
    EXPECT_EQ(u16(bytes, at + 239), 1234u);
    EXPECT_EQ(xi.rls, 2 * 1234);
    EXPECT_EQ(xi.sub[1].vol, 40);
    EXPECT_EQ(xi.sub[1].fin, -16);
    EXPECT_EQ(xi.sub[1].pan, 32);
    EXPECT_EQ(xi.sub[1].xpo, -12);

    // Sample data comes back exactly, so the delta coding wraps the way the format expects.
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const generators::Sample& want = in.samples[size_t(s)];
        const xmp_sample& got = mod->xxs[xi.sub[s].sid];
        EXPECT_STREQ(got.name, want.name.c_str());
        ASSERT_EQ(got.len, int(want.data.size()));
        EXPECT_EQ(got.lps, int(want.loopStart));
        EXPECT_EQ(got.lpe, int(want.loopStart + want.loopLength));
        EXPECT_EQ((got.flg & XMP_SAMPLE_16BIT) != 0, want.sixteenBit);
        EXPECT_EQ((got.flg & XMP_SAMPLE_LOOP_BIDIR) != 0, want.loop == generators::Loop::pingPong);
        for (size_t i = 0; i < want.data.size(); ++i) {
            int v = want.sixteenBit ? reinterpret_cast<const int16_t*>(got.data)[i]
                                    : reinterpret_cast<const int8_t*>(got.data)[i];
            EXPECT_EQ(v, want.data[i]) << "frame " << i;
        }
    }

    // libxmp counts notes from C-0 = 13 and volumes from 1.
    const xmp_event& e = x.event(0, 1, 4);
    EXPECT_EQ(e.note, generators::note(5, 0) + 12);
    EXPECT_EQ(e.ins, 2);
    EXPECT_EQ(e.vol, 41);
    EXPECT_EQ(e.fxt, 0xA);
    EXPECT_EQ(e.fxp, 0x12);
    EXPECT_EQ(x.event(0, 0, 8).note, XMP_KEY_OFF);
}

TEST(XmWriter, PackedSamplesAreModplugAdpcm) {
    generators::Module m = heldNote(8);
    generators::Sample packed;
    packed.name = "packed";
    packed.sixteenBit = false;
    packed.packed = true;
    for (int i = 0; i < 101; ++i) // odd: the last byte holds one frame
        packed.data.push_back(int16_t(generators::sine(uint32_t(i) << 27) * 100 / 32767));
    m.instruments.push_back(generators::simpleInstrument("packed", packed));
    m.instruments.push_back({});
    const std::vector<uint8_t> b = generators::serialise(m);

    // Its header keeps the length in frames and carries the mark; the data is
    // the table and half a byte a frame.
    const size_t at = generators::instrumentOffset(b, 1);
    const size_t header = at + 263;
    EXPECT_EQ(u32(b, header), 101u);
    EXPECT_EQ(b[header + 14] & 0x10, 0) << "8-bit";
    EXPECT_EQ(b[header + 17], 0xAD);
    EXPECT_EQ(generators::instrumentOffset(b, 2), header + 40 + 16 + 51);
    EXPECT_EQ(generators::instrumentOffset(b, 3), b.size());
    EXPECT_EQ(generators::instrumentOffset(b, 0), at - 263 - 40 - 2 * 256) << "the sine before it";

    // libxmp decodes it close to the data: the steps follow a sine of this
    // size to within half the gap between two steps.
    Xmp x(b);
    ASSERT_TRUE(x.loaded);
    const xmp_module* mod = x.info().mod;
    ASSERT_EQ(mod->ins, 3);
    const xmp_sample& got = mod->xxs[mod->xxi[1].sub[0].sid];
    ASSERT_EQ(got.len, 101);
    EXPECT_EQ(got.flg & XMP_SAMPLE_16BIT, 0);
    int worst = 0;
    for (size_t i = 0; i < packed.data.size(); ++i)
        worst = std::max(worst,
                         std::abs(reinterpret_cast<const int8_t*>(got.data)[i] - packed.data[i]));
    EXPECT_LE(worst, 8);

    m.instruments[1].samples[0].sixteenBit = true;
    EXPECT_NE(generators::check(m), "") << "16-bit samples cannot be packed";
}

TEST(XmWriter, OpenmptReadsBackTheStructure) {
    generators::Module m = heldNote(8);
    m.channels = 6;
    m.orders = {1, 0, 1};
    m.patterns.push_back(generators::makePattern(40, 6));
    m.patterns[1].rows[39][5] = {0, 0, 0, generators::fxPosJump, 1};
    openmpt::module mod(generators::serialise(m));
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    EXPECT_EQ(mod.get_metadata("title"), "held note");
    EXPECT_EQ(mod.get_num_channels(), 6);
    EXPECT_EQ(mod.get_num_orders(), 3);
    EXPECT_EQ(mod.get_num_patterns(), 2);
    EXPECT_EQ(mod.get_pattern_num_rows(0), 16);
    EXPECT_EQ(mod.get_pattern_num_rows(1), 40);
    EXPECT_EQ(mod.get_order_pattern(0), 1);
    EXPECT_EQ(mod.get_num_instruments(), 1);
    EXPECT_EQ(mod.get_instrument_names().at(0), "sine");
    EXPECT_EQ(mod.get_sample_names().at(0), "sine");
    EXPECT_EQ(mod.get_pattern_row_channel_command(1, 39, 5, openmpt::module::command_parameter), 1);
    // 40 rows, then the jump to order 1 plays pattern 0 (16 rows) and pattern 1 again.
    EXPECT_NEAR(mod.get_duration_seconds(), (40 + 16 + 40) * 0.12, 0.01);
}

TEST(XmWriter, HeldNotePlaysAtItsPitchUntilTheKeyOff) {
    struct Case {
        uint8_t note;
        double hz;
    } cases[] = {{generators::note(4, 0), 8363.0 / 32},
                 {generators::note(5, 0), 8363.0 / 16},
                 {generators::note(3, 9), 8363.0 / 32 * std::pow(2.0, -3 / 12.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.note));
        Render r = openmptOnce(generators::serialise(heldNote(8, c.note)), 1.92);
        EXPECT_NEAR(pitchHz(r, 0.1, 0.8, 100, 1000), c.hz, c.hz * 0.005);
        // Eight rows of 0.12 s, then a key-off without an envelope silences the note.
        EXPECT_GT(r.rmsDb(0.85, 0.95), -30);
        EXPECT_LT(r.rmsDb(1.0, 1.9), -90);
    }
}

TEST(XmWriter, SampleLoopKeepsTheNoteSounding) {
    for (bool looped : {true, false}) {
        SCOPED_TRACE(looped);
        generators::Module m = heldNote(15);
        if (!looped) // 256 frames: 31 ms at C-4
            m.instruments[0].samples[0].loop = generators::Loop::none;
        Render r = openmptOnce(generators::serialise(m), 1.0);
        EXPECT_GT(r.rmsDb(0.0, 0.02), -30);
        if (looped)
            EXPECT_GT(r.rmsDb(0.5, 0.9), -30);
        else
            EXPECT_LT(r.rmsDb(0.1, 0.9), -90);
    }
}

TEST(XmWriter, RejectsWhatTheFormatCannotHold) {
    const std::pair<const char*, std::function<void(generators::Module&)>> cases[] = {
        {"no channels", [](generators::Module& m) { m.channels = 0; }},
        {"33 channels", [](generators::Module& m) { m.channels = 33; }},
        {"speed 0", [](generators::Module& m) { m.speed = 0; }},
        {"BPM 300", [](generators::Module& m) { m.bpm = 300; }},
        {"long name", [](generators::Module& m) { m.name = std::string(21, 'x'); }},
        {"no orders", [](generators::Module& m) { m.orders.clear(); }},
        {"missing pattern",
         [](generators::Module& m) {
             m.orders = {0, 1};
         }},
        {"restart past end", [](generators::Module& m) { m.restart = 1; }},
        {"empty pattern", [](generators::Module& m) { m.patterns[0].rows.clear(); }},
        {"row too wide", [](generators::Module& m) { m.patterns[0].rows[3].resize(3); }},
        {"note 98", [](generators::Module& m) { m.patterns[0].rows[1][1].note = 98; }},
        {"instrument 2", [](generators::Module& m) { m.patterns[0].rows[1][1].instrument = 2; }},
        {"8-bit overflow",
         [](generators::Module& m) { m.instruments[0].samples[0].sixteenBit = false; }},
        {"loop past data",
         [](generators::Module& m) { m.instruments[0].samples[0].loopLength = 257; }},
        {"empty loop", [](generators::Module& m) { m.instruments[0].samples[0].loopLength = 0; }},
        {"sample volume 65",
         [](generators::Module& m) { m.instruments[0].samples[0].volume = 65; }},
        {"keymap", [](generators::Module& m) { m.instruments[0].keymap[10] = 1; }},
        {"13 points",
         [](generators::Module& m) {
             auto& e = m.instruments[0].volumeEnvelope;
             for (uint16_t t = 0; t < 13; ++t)
                 e.points.push_back({t, 10});
         }},
        {"ticks fall",
         [](generators::Module& m) {
             m.instruments[0].volumeEnvelope.points = {{0, 1}, {5, 2}, {5, 3}};
         }},
        {"sustain past end",
         [](generators::Module& m) {
             m.instruments[0].volumeEnvelope.points = {{0, 64}};
             m.instruments[0].volumeEnvelope.sustain = 1;
         }},
        {"half a loop",
         [](generators::Module& m) {
             m.instruments[0].volumeEnvelope.points = {{0, 64}, {4, 0}};
             m.instruments[0].volumeEnvelope.loopStart = 0;
         }},
        {"on without points",
         [](generators::Module& m) { m.instruments[0].panningEnvelope.on = true; }},
    };
    ASSERT_EQ(generators::check(heldNote(8)), "");
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        generators::Module m = heldNote(8);
        spoil(m);
        EXPECT_NE(generators::check(m), "");
        EXPECT_TRUE(generators::serialise(m).empty());
    }
}

TEST(XmWriter, WritesTheFileOrSaysWhyNot) {
    generators::Module m = heldNote(8);
    const harness::TempDir scratch;
    const std::string path = scratch.path() / "song.xm";
    ASSERT_TRUE(generators::writeXm(m, path));
    EXPECT_EQ(harness::readFile(path), generators::serialise(m));
    std::remove(path.c_str());

    EXPECT_FALSE(generators::writeXm(m, scratch.path() / "no/such/dir/x.xm"));
    m.channels = 0;
    EXPECT_FALSE(generators::writeXm(m, path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(XmWriter, IntegerSineFollowsTheRealOne) {
    EXPECT_EQ(generators::sine(0), 0);
    EXPECT_EQ(generators::sine(1u << 30), 32767);
    EXPECT_EQ(generators::sine(2u << 30), 0);
    EXPECT_EQ(generators::sine(3u << 30), -32767);
    for (uint32_t i = 0; i < 4096; ++i) {
        uint32_t phase = i * 1048576u + i;
        double want = 32767 * std::sin(phase * (2 * M_PI / 4294967296.0));
        ASSERT_NEAR(generators::sine(phase), want, 1.0) << "phase " << phase;
    }
}
