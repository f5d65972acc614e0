/*
 * Tests the song module made by the generators against its committed copy, its pattern data and
 * the sound it gives. Some tests load the committed bytes through libopenmpt and libxmp, while
 * others walk the generators' own Module, which the first test ties to those bytes by an exact
 * comparison. The sound tests render with libopenmpt and measure peak, RMS level and pitch, with
 * libxmp as a second opinion on peaks. They turn orders into seconds with the constants below, so
 * a change of tempo, speed, pattern length or order count must be carried there too.
 */
#include "coppermoth.h"
#include "files.h"
#include "media/render.h"
#include "media/xmp.h"
#include "songsynth.h"

#include <cmath>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <set>

using harness::deviceRate;
using harness::openmptOnce;
using harness::pitchHz;
using harness::Render;
using harness::renderFrom;
using harness::toDb;
using harness::Xmp;

namespace {

// At tempo 125 a tick lasts 2.5 / 125 = 0.02 s, and speed 6 gives six ticks to a row, so 0.12 s. A
// pattern of 64 rows then takes 7.68 s.
constexpr double rowSeconds = 0.12;
constexpr double orderSeconds = 64 * rowSeconds;
constexpr int orderCount = 13;
constexpr double songSeconds = orderCount * orderSeconds; // 99.84 s before it repeats

// A file that cannot be read comes back as empty bytes, not as an error, so the first test asserts
// on emptiness before it indexes into them.
harness::Bytes committed() {
    return harness::readShipped("coppermoth.xm").value_or(harness::Bytes{});
}

// libxmp gives durations in milliseconds, and the first sequence is the one that starts at order
// 0.
double xmpDurationSeconds(Xmp& x) {
    return x.info().seq_data[0].duration / 1000.0;
}

} // namespace

TEST(Song, GeneratorReproducesTheCommittedFile) {
    std::vector<uint8_t> file = committed();
    ASSERT_FALSE(file.empty()) << "data/coppermoth.xm is missing";
    EXPECT_TRUE(generators::serialise(generators::coppermoth()) == file)
        << "regenerate with: cmake --build <build dir> --target raftlamp_song";
    EXPECT_LT(file.size(), 256u * 1024);
    // The version is a little-endian 16-bit field: bytes 0x04, 0x01 read as 0x0104. The shift
    // binds tighter than the OR, so no parentheses are needed.
    EXPECT_EQ(file[58] | file[59] << 8, 0x0104); // version
    EXPECT_EQ(file[74] & 1, 1);                  // linear frequency table
}

TEST(Song, OpenmptReadsTheExpectedStructure) {
    openmpt::module mod(committed());
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    EXPECT_EQ(mod.get_metadata("title"), "Coppermoth");
    EXPECT_EQ(mod.get_num_channels(), 12);
    EXPECT_EQ(mod.get_num_orders(), orderCount);
    EXPECT_EQ(mod.get_num_patterns(), 10);
    EXPECT_EQ(mod.get_num_instruments(), 10);
    for (int p = 0; p < mod.get_num_patterns(); ++p)
        EXPECT_EQ(mod.get_pattern_num_rows(p), 64);
    for (const std::string& name : mod.get_instrument_names())
        EXPECT_FALSE(name.empty());
    for (const std::string& name : mod.get_sample_names())
        EXPECT_FALSE(name.empty());
    // The tolerance is under half a row, so a song one row (0.12 s) too long or too short fails.
    EXPECT_NEAR(mod.get_duration_seconds(), songSeconds, 0.05);
}

TEST(Song, LibxmpReadsTheSameSong) {
    std::vector<uint8_t> bytes = committed();
    Xmp x(bytes);
    ASSERT_TRUE(x.loaded);
    const xmp_module* mod = x.info().mod;
    EXPECT_STREQ(mod->name, "Coppermoth");
    EXPECT_EQ(mod->chn, 12);
    EXPECT_EQ(mod->len, orderCount);
    EXPECT_EQ(mod->rst, generators::coppermothRestartOrder);
    EXPECT_EQ(mod->ins, 10);
    EXPECT_EQ(mod->smp, 10);
    EXPECT_EQ(mod->spd, 6);
    EXPECT_EQ(mod->bpm, 125);
    std::vector<uint8_t> orders = generators::coppermoth().orders;
    // xxo is an array of fixed size, so only its first len entries belong to the song.
    EXPECT_EQ(std::vector<uint8_t>(mod->xxo, mod->xxo + mod->len), orders);
    // libxmp keeps one blank pattern of its own after the file's.
    EXPECT_EQ(mod->pat, 11);

    openmpt::module mpt(bytes);
    EXPECT_NEAR(xmpDurationSeconds(x), mpt.get_duration_seconds(), 1.0);
    EXPECT_NEAR(xmpDurationSeconds(x), songSeconds, 0.05);
}

TEST(Song, InstrumentsAreBuiltTheWayTheyPlay) {
    generators::Module m = generators::coppermoth();
    ASSERT_GE(m.instruments.size(), 7u);
    int sustaining = 0;
    for (const generators::Instrument& in : m.instruments) {
        SCOPED_TRACE(in.name);
        EXPECT_FALSE(in.name.empty());
        ASSERT_EQ(in.samples.size(), 1u);
        const generators::Sample& s = in.samples[0];
        EXPECT_FALSE(s.name.empty());
        // A sound that is held loops; one that sustains also releases with a fade-out.
        if (in.volumeEnvelope.sustain >= 0) {
            ++sustaining;
            EXPECT_NE(s.loop, generators::Loop::none);
            EXPECT_GT(in.fadeout, 0);
        }
        // Loop and envelope must go together both ways: a looped sample does not run out by
        // itself, so it needs an envelope to shape it.
        if (s.loop == generators::Loop::none)
            EXPECT_FALSE(in.volumeEnvelope.on) << "a one-shot drum needs no envelope";
        else
            EXPECT_TRUE(in.volumeEnvelope.on);
    }
    // Without this minimum, the checks on sustaining instruments would pass even if there were
    // none.
    EXPECT_GE(sustaining, 3);
}

TEST(Song, UsesTheFormatsEffects) {
    generators::Module m = generators::coppermoth();
    std::set<int> effects;
    bool keyOff = false, volumeColumnSlide = false;
    for (const generators::Pattern& p : m.patterns)
        for (const auto& row : p.rows)
            for (const generators::Cell& c : row) {
                // In XM, effect 0 with parameter 0 is an empty column, but effect 0 with a
                // parameter is an arpeggio. Testing both fields keeps blank cells from counting as
                // one.
                if (c.effect || c.param)
                    effects.insert(c.effect);
                keyOff = keyOff || c.note == generators::keyOff;
                // The slides take four blocks of sixteen values in the volume column, so 0x60 and
                // 0x9F count and 0xA0 does not.
                volumeColumnSlide = volumeColumnSlide || (c.volume >= 0x60 && c.volume < 0xA0);
            }
    for (int e : {generators::fxArpeggio, generators::fxTonePorta, generators::fxVibrato,
                  generators::fxVolSlide, generators::fxPosJump, generators::fxSetSpeed})
        EXPECT_TRUE(effects.count(e)) << "effect " << e;
    EXPECT_TRUE(keyOff);
    EXPECT_TRUE(volumeColumnSlide);
    // The last pattern jumps back to the restart order on its last row.
    const generators::Pattern& last = m.patterns[m.orders.back()];
    bool jumps = false;
    for (const generators::Cell& c : last.rows.back())
        jumps = jumps || (c.effect == generators::fxPosJump && c.param == m.restart);
    EXPECT_TRUE(jumps);
}

// Walks the orders twice, through the jump back, and times every note of an
// instrument that sustains until a key-off or a new note ends it.
TEST(Song, NoSustainedNoteOutlastsAPattern) {
    generators::Module m = generators::coppermoth();
    std::vector<uint8_t> play = m.orders;
    // With 13 orders and a restart at order 1 this gives 25 patterns, enough to catch a note held
    // across the jump.
    play.insert(play.end(), m.orders.begin() + m.restart, m.orders.end());
    // held is the row where a channel's sustained note began, or -1 for none; sustains remembers
    // the channel's last instrument.
    std::vector<int> held(size_t(m.channels), -1), sustains(size_t(m.channels), 0);
    int row = 0;
    for (uint8_t order : play)
        for (const auto& cells : m.patterns[order].rows) {
            for (size_t ch = 0; ch < cells.size(); ++ch) {
                const generators::Cell& c = cells[ch];
                // Instrument numbers start at 1, and 0 leaves the previous one in force. This
                // comes before the note is judged, so a note is taken with the instrument in its
                // own cell.
                if (c.instrument)
                    sustains[ch] = m.instruments[c.instrument - 1].volumeEnvelope.sustain >= 0;
                if (c.note == generators::keyOff || (c.note && !sustains[ch]))
                    held[ch] = -1;
                else if (c.note)
                    held[ch] = row;
                if (held[ch] >= 0) {
                    // A note from row 10 may still be held at row 74; if nothing ends it by row
                    // 75, it fails.
                    EXPECT_LE(row - held[ch], 64) << "channel " << ch << " at row " << row;
                }
            }
            // The count runs on across patterns, so a note's age stays right over their
            // boundaries.
            ++row;
        }
}

TEST(Song, FirstMinuteNeitherClipsNorGoesQuiet) {
    Render r = openmptOnce(committed(), 60);
    ASSERT_EQ(r.frames(), size_t(60 * deviceRate));
    EXPECT_LT(toDb(r.peak(0, 60)), -1.0);
    // Each second is measured alone, as an average over the minute would hide a short silence.
    for (int s = 0; s < 60; ++s)
        EXPECT_GT(r.rmsDb(s, s + 1), -40) << "second " << s;
    double level = r.rmsDb(0, 60);
    EXPECT_GT(level, -18);
    EXPECT_LT(level, -12);

    // libxmp mixes a little hotter; it must not reach full scale either.
    std::vector<uint8_t> bytes = committed();
    Xmp x(bytes);
    ASSERT_TRUE(x.loaded);
    ASSERT_EQ(xmp_start_player(x.ctx, deviceRate, 0), 0);
    std::vector<int16_t> buf(4096);
    int top = 0;
    // The buffer's 4096 values are 2048 stereo frames, hence the division by 2 here, while libxmp
    // wants the size in bytes, 8192.
    for (size_t done = 0; done < size_t(60 * deviceRate); done += buf.size() / 2) {
        ASSERT_EQ(xmp_play_buffer(x.ctx, buf.data(), int(buf.size() * 2), 0), 0);
        for (int16_t v : buf)
            top = std::max(top, std::abs(int(v)));
    }
    xmp_end_player(x.ctx);
    // Widened to int, -32768 becomes 32768, so a sample at either end of the range fails.
    EXPECT_LT(top, 32767);
    EXPECT_GT(top, 8000);
}

TEST(Song, SectionsHaveTheirLevels) {
    Render r = openmptOnce(committed(), songSeconds);
    auto section = [&](int order) {
        return r.rmsDb(order * orderSeconds, (order + 1) * orderSeconds);
    };
    EXPECT_LT(toDb(r.peak(0, songSeconds)), -1.0);
    double whole = r.rmsDb(0, songSeconds);
    EXPECT_GT(whole, -18);
    EXPECT_LT(whole, -12);
    // Intro, second intro, the band, breakdown and build, the band again.
    for (int order : {2, 3, 4, 5, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE(order);
        EXPECT_GT(section(order), -18.5);
        EXPECT_LT(section(order), -13);
    }
    // The bounds chain: order 2 stays under -13 dB, so order 1 must be under -14 and order 0 under
    // -16. The floors below keep the quiet sections from fading away.
    EXPECT_LT(section(0), section(1) - 2);
    EXPECT_LT(section(1), section(2) - 1);
    EXPECT_LT(section(6), section(5) - 1.5);
    EXPECT_GT(section(0), -26);
    EXPECT_GT(section(6), -22);
}

TEST(Song, LoopsBackWithoutASeam) {
    openmpt::module mod(committed());
    // Repeats without end; otherwise the render would stop at the song's end and never reach the
    // jump.
    mod.set_repeat_count(-1);
    // The extra 0.06 s is half a row, which puts the position checks in the middle of row 0, clear
    // of rounding at its edge.
    Render before = renderFrom(mod, songSeconds + 0.06);
    EXPECT_EQ(mod.get_current_order(), generators::coppermothRestartOrder);
    EXPECT_EQ(mod.get_current_row(), 0);
    EXPECT_EQ(mod.get_current_speed(), 6);
    // libopenmpt 0.7 gives the tempo with its fraction; 0.6 a whole number.
#if OPENMPT_API_VERSION_AT_LEAST(0, 7, 0)
    EXPECT_EQ(mod.get_current_tempo2(), 125.0);
#else
    EXPECT_EQ(mod.get_current_tempo(), 125);
#endif
    // Goes on from where the same module stopped, so the two renders join into one unbroken
    // recording.
    Render after = renderFrom(mod, orderSeconds);
    ASSERT_EQ(after.frames(), size_t(orderSeconds * deviceRate));
    before.samples.insert(before.samples.end(), after.samples.begin(), after.samples.end());

    // No gap: every 50 ms around the jump has sound in it.
    for (double t = songSeconds - 1; t < songSeconds + 1.5; t += 0.05)
        EXPECT_GT(before.rmsDb(t, t + 0.05), -35) << "at " << t << " s";

    // After the first beat, the second time through order 1 is the first time
    // again: no note hangs over the jump, and tempo and volumes are where they were.
    Render first = openmptOnce(committed(), 2 * orderSeconds);
    size_t beat = size_t(4 * rowSeconds * deviceRate), from = size_t(songSeconds * deviceRate);
    size_t start = size_t(orderSeconds * deviceRate);
    double energy = 0, diff = 0;
    // Samples are interleaved stereo, so frame n starts at index 2n. The first beat, four rows, is
    // skipped because tails from the last pattern may still ring there.
    for (size_t i = 2 * beat;
         i + 2 * start < first.samples.size() && 2 * from + i < before.samples.size(); ++i) {
        double a = first.samples[2 * start + i], b = before.samples[2 * from + i];
        energy += a * a;
        diff += (a - b) * (a - b);
    }
    ASSERT_GT(energy, 0);
    // -60 dB allows the difference a millionth of the energy. The tiny term keeps the logarithm
    // finite when both passes are identical.
    EXPECT_LT(10 * std::log10(diff / energy + 1e-30), -60);
}

TEST(Song, PitchedInstrumentsAreInTune) {
    struct Case {
        generators::Instrument instrument;
        uint8_t note;
        double hz;
    } cases[] = {
        {generators::bass(), generators::note(2, 9), 110},
        {generators::lead("lead", 64, 128), generators::note(4, 9), 440},
        {generators::pad(), generators::note(4, 9), 440},
        {generators::pluck(), generators::note(4, 9), 440},
        {generators::bell(), generators::note(4, 9), 440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instrument.name);
        generators::Module m;
        m.name = "tuning";
        m.channels = 2;
        m.orders = {0};
        m.patterns.push_back(generators::makePattern(16, 2));
        // A single note on the first row and blank cells after it, so the window measured below
        // holds nothing else.
        m.patterns[0].rows[0][0] = {c.note, 1, generators::volume(64), 0, 0};
        m.instruments.push_back(c.instrument);
        Render r = openmptOnce(generators::serialise(m), 1.0);
        // Within 10 cents: 128-frame cycles at 4 x 8363 Hz put A-4 at 439.5 Hz.
        EXPECT_NEAR(pitchHz(r, 0.3, 0.6, c.hz / 1.5, c.hz * 1.5), c.hz, c.hz * 0.006);
    }
}
