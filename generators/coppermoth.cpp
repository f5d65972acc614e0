#include "coppermoth.h"

#include "songsynth.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace generators {
namespace {

enum Channel {
    kickCh,
    snareCh,
    hatCh,
    openHatCh,
    bassCh,
    leadCh,
    echoCh,
    bellCh,
    padCh,
    arpCh = 11
};
enum Instr : uint8_t { iBass = 1, iLead, iEcho, iPad, iArp, iBell, iKick, iSnare, iHat, iOpenHat };

// Six ticks a row at 125 BPM: a row is 0.12 s, a 16-row bar 1.92 s, a pattern 7.68 s.
constexpr int speed = 6, bpm = 125, bar = 16;

[[noreturn]] void scoreError(const std::string& what) {
    std::printf("Score error: %s\n", what.c_str());
    std::abort();
}

// "C-4", "G#3"; "==" is key-off.
uint8_t parseNote(const std::string& t) {
    if (t == "==")
        return keyOff;
    static const int fromA[7] = {9, 11, 0, 2, 4, 5, 7};
    if (t.size() != 3 || t[0] < 'A' || t[0] > 'G' || t[2] < '0' || t[2] > '7')
        scoreError("bad note " + t);
    return note(t[2] - '0', fromA[t[0] - 'A'] + (t[1] == '#' ? 1 : 0));
}

struct Chord {
    const char* bass;
    std::array<const char*, 3> voices; // close voicings that move little from chord to chord
    const char* arpRoot;
    uint8_t arp; // semitones above the root, as the arpeggio effect takes them
};

const Chord Am{"A-2", {"A-3", "C-4", "E-4"}, "A-4", 0x37};
const Chord F{"F-2", {"A-3", "C-4", "F-4"}, "F-4", 0x47};
const Chord C{"C-3", {"G-3", "C-4", "E-4"}, "C-5", 0x47};
const Chord G{"G-2", {"G-3", "B-3", "D-4"}, "G-4", 0x47};
const Chord Dm{"D-3", {"A-3", "D-4", "F-4"}, "D-5", 0x37};
const Chord E{"E-2", {"G#3", "B-3", "E-4"}, "E-4", 0x47};

using Bars = std::array<const Chord*, 4>;
const Bars theme{&Am, &F, &C, &G};
const Bars breakdown{&Dm, &Am, &F, &E};
const Bars turnaround{&Am, &F, &G, &E};

class Score {
public:
    Pattern p = makePattern(coppermothRowsPerPattern, coppermothChannels);

    Cell& at(int row, int ch) { return p.rows[size_t(row)][size_t(ch)]; }

    void fx(int ch, int row, uint8_t effect, uint8_t param) {
        at(row, ch).effect = effect;
        at(row, ch).param = param;
    }
    void fxRange(int ch, int from, int to, uint8_t effect, uint8_t param) {
        for (int r = from; r <= to; ++r)
            fx(ch, r, effect, param);
    }

    // One whitespace-separated token per row: a note, "==" for key-off or "." for nothing.
    void line(int ch, uint8_t instrument, int vol, const std::string& text, int transpose = 0) {
        std::istringstream in(text);
        std::string t;
        int row = 0;
        for (; in >> t; ++row) {
            if (row >= coppermothRowsPerPattern)
                scoreError("line too long: " + text);
            if (t == ".")
                continue;
            uint8_t n = parseNote(t);
            Cell& c = at(row, ch);
            c.note = n == keyOff ? n : uint8_t(n + transpose);
            if (n != keyOff) {
                c.instrument = instrument;
                c.volume = volume(vol);
            }
        }
        if (row != coppermothRowsPerPattern)
            scoreError("line of " + std::to_string(row) + " rows: " + text);
    }

    // A drum part, one character per row (a bar's worth repeats): X loud, x, o soft, g ghost.
    void hits(int ch, uint8_t instrument, const std::string& rhythm) {
        for (int row = 0; row < coppermothRowsPerPattern; ++row) {
            char h = rhythm[size_t(row) % rhythm.size()];
            int vol = h == 'X' ? 64 : h == 'x' ? 46 : h == 'o' ? 30 : h == 'g' ? 16 : 0;
            if (vol)
                at(row, ch) = {note(4, 0), instrument, volume(vol), at(row, ch).effect,
                               at(row, ch).param};
        }
    }

    // The pad sounds a new note only where a voice moves, except at the top of the
    // pattern, so that each pattern starts from the same state wherever it is reached from.
    void pads(const Bars& bars, int vol) {
        static const uint8_t pan[3] = {0x58, 0x80, 0xA8};
        for (int b = 0; b < 4; ++b)
            for (int v = 0; v < 3; ++v)
                if (b == 0 ||
                    bars[size_t(b)]->voices[size_t(v)] != bars[size_t(b - 1)]->voices[size_t(v)])
                    at(b * bar, padCh + v) = {parseNote(bars[size_t(b)]->voices[size_t(v)]), iPad,
                                              volume(vol), 0x8, pan[v]};
    }

    // Plucked chords: the arpeggio effect on every row, a fresh pluck every `every` rows.
    void arp(const Bars& bars, int vol, int every, int firstBar = 0) {
        for (int b = firstBar; b < 4; ++b)
            for (int r = 0; r < bar; ++r) {
                Cell& c = at(b * bar + r, arpCh);
                if (r % every == 0) {
                    c.note = parseNote(bars[size_t(b)]->arpRoot);
                    c.instrument = iArp;
                    c.volume = volume(vol);
                }
                c.effect = fxArpeggio;
                c.param = bars[size_t(b)]->arp;
            }
    }

    // A bar's bass rhythm, repeated over the chords: R root, O octave, F fifth, = key-off.
    void bass(const Bars& bars, int vol, const std::string& rhythm) {
        for (int row = 0; row < coppermothRowsPerPattern; ++row) {
            char h = rhythm[size_t(row % bar)];
            if (h == '.')
                continue;
            Cell& c = at(row, bassCh);
            if (h == '=') {
                c.note = keyOff;
                continue;
            }
            int root = parseNote(bars[size_t(row / bar)]->bass);
            c.note = uint8_t(root + (h == 'O' ? 12 : h == 'F' ? 7 : 0));
            c.instrument = iBass;
            c.volume = volume(vol);
        }
    }

    // The lead again three rows later, quieter and to the left: a tracker's echo.
    void echo() {
        for (int row = 0; row + 3 < coppermothRowsPerPattern; ++row) {
            Cell src = at(row, leadCh);
            Cell& c = at(row + 3, echoCh);
            c.note = src.note;
            c.instrument = src.note && src.note != keyOff ? iEcho : 0;
            c.volume = src.volume ? volume((src.volume - 0x10) * 4 / 10) : 0;
            if (src.effect != fxVolSlide) {
                c.effect = src.effect;
                c.param = src.param;
            }
        }
        // A key-off that would fall past the pattern's end still has to stop the echo.
        for (int row = coppermothRowsPerPattern - 3; row < coppermothRowsPerPattern; ++row)
            if (at(row, leadCh).note == keyOff)
                at(coppermothRowsPerPattern - 1, echoCh).note = keyOff;
    }

    // Start-of-section state, so the pattern plays the same after the loop as the first time.
    void resetState() {
        fx(kickCh, 0, fxSetSpeed, speed);
        fx(snareCh, 0, fxSetSpeed, bpm);
        for (int ch : {leadCh, echoCh, bellCh})
            at(0, ch).note = keyOff;
    }
};

std::string rest(int rows) {
    std::string s;
    for (int i = 0; i < rows; ++i)
        s += ". ";
    return s;
}

const char* kickBeat = "X.......X.x.....";
const char* kickFloor = "X...X...X...X...";
const char* snareBeat = "....X.......X...";
const char* hats8 = "x.o.x.o.x.o.x.o.";
const char* hats16 = "x.ogx.ogx.ogx.og";
const char* openHats = "..............o.";
const char* bassDrive = "R.R.O.R.R.O.R.F.";
const char* bassIntro = "R.....R.R.....R.";

// Intro: the pad swells in, the arpeggio joins halfway, hats at the end.
Pattern intro1() {
    Score s;
    s.resetState();
    s.pads(theme, 16);
    // Fine volume slides up one step a row until the pads reach 48.
    int vol = 16;
    for (int row = 1; row < 33; ++row, ++vol)
        for (int v = 0; v < 3; ++v) {
            Cell& c = s.at(row, padCh + v);
            c.volume = c.note ? volume(vol + 1) : uint8_t(0x91);
        }
    for (int v = 0; v < 3; ++v)
        if (s.at(48, padCh + v).note)
            s.at(48, padCh + v).volume = volume(48);
    s.arp(theme, 22, 4, 2);
    for (int row = 48; row < 64; row += 2)
        s.at(row, hatCh) = {note(4, 0), iHat, volume(12 + (row - 48) * 2), 0, 0};
    return s.p;
}

// Second intro: bass and kick come in, a snare fill leads to the theme.
Pattern intro2() {
    Score s;
    s.resetState();
    s.pads(theme, 44);
    s.arp(theme, 28, 4);
    s.bass(theme, 48, bassIntro);
    s.hits(kickCh, iKick, kickBeat);
    s.hits(hatCh, iHat, hats8);
    s.hits(snareCh, iSnare,
           "................................................"
           "....X.......X.xx");
    return s.p;
}

// The band: full drums, driving bass, pads, arpeggio, and the lead with its echo.
Score band(const Bars& bars, const char* kick = kickBeat, const char* hats = hats16) {
    Score s;
    s.pads(bars, 40);
    s.arp(bars, 28, 4);
    s.bass(bars, 46, bassDrive);
    s.hits(kickCh, iKick, kick);
    s.hits(snareCh, iSnare, snareBeat);
    s.hits(hatCh, iHat, hats);
    s.hits(openHatCh, iOpenHat, openHats);
    return s;
}

// The theme's first phrase: a falling question, rising to G, held on D.
const char* themeA = "E-5 . . . . . D-5 . C-5 . . . D-5 . E-5 . "
                     "F-5 . . . . . . . E-5 . C-5 . A-4 . . . "
                     "G-4 . . . C-5 . E-5 . G-5 . . . . . E-5 . "
                     "D-5 . . . . . . . . . == . B-4 . D-5 . ";

void themeVibrato(Score& s) {
    s.fxRange(leadCh, 19, 23, fxVibrato, 0x44);
    s.fxRange(leadCh, 42, 45, fxVibrato, 0x44);
    s.fxRange(leadCh, 50, 57, fxVibrato, 0x46);
}

Pattern themeFirst() {
    Score s = band(theme);
    s.line(leadCh, iLead, 56, themeA);
    themeVibrato(s);
    s.echo();
    return s.p;
}

// The answer: a slide up to A, then down by step to the leading B.
Pattern themeSecond() {
    Score s = band(theme);
    s.line(leadCh, iLead, 56,
           "E-5 . . . A-5 . . . . . G-5 . E-5 . . . "
           "F-5 . . . . . A-5 . G-5 . F-5 . E-5 . . . "
           "E-5 . . . D-5 . C-5 . . . . . D-5 . E-5 . "
           "D-5 . . . . . . . B-4 . . . . . . . ");
    s.fx(leadCh, 4, fxTonePorta, 0x08); // slide from E rather than strike the A
    s.fxRange(leadCh, 5, 6, fxTonePorta, 0);
    s.fxRange(leadCh, 7, 9, fxVibrato, 0x44);
    s.fxRange(leadCh, 39, 43, fxVibrato, 0x44);
    s.fxRange(leadCh, 50, 55, fxVibrato, 0x44);
    s.fxRange(leadCh, 58, 63, fxVibrato, 0x46);
    s.echo();
    return s.p;
}

// Variation: the lead an octave up, the bell answering below, bass sliding into each chord.
Score variation(const char* lead, const char* bellLine) {
    Score s = band(theme, kickFloor, hats8);
    s.line(leadCh, iLead, 50, lead);
    s.line(bellCh, iBell, 40, bellLine);
    for (int b = 1; b < 4; ++b)
        s.fx(bassCh, b * bar, fxTonePorta, 0x20);
    s.echo();
    return s;
}

Pattern variationFirst() {
    Score s = variation("A-5 . C-6 . E-6 . . . . . D-6 . C-6 . . . "
                        "C-6 . . . . . . . A-5 . . . F-5 . . . "
                        "G-5 . . . E-5 . G-5 . C-6 . . . . . . . "
                        "B-5 . . . A-5 . G-5 . D-6 . . . . . . . ",
                        "C-5 . . . . . . . B-4 . . . . . . . "
                        "A-4 . . . . . . . C-5 . . . . . . . "
                        "G-4 . . . . . . . E-4 . . . . . . . "
                        "D-5 . . . . . . . B-4 . . . . . . . ");
    s.fxRange(leadCh, 5, 9, fxVibrato, 0x34);
    s.fxRange(leadCh, 18, 23, fxVibrato, 0x44);
    s.fxRange(leadCh, 41, 47, fxVibrato, 0x44);
    s.fxRange(leadCh, 57, 63, fxVibrato, 0x46);
    return s.p;
}

Pattern variationSecond() {
    Score s = variation("E-6 . . . . . . . D-6 . C-6 . B-5 . C-6 . "
                        "A-5 . . . . . . . C-6 . F-6 . . . . . "
                        "E-6 . D-6 . C-6 . . . . . G-5 . C-6 . . . "
                        "D-6 . . . . . . . . . . . . . == . ",
                        "A-4 . . . . . . . E-5 . . . . . . . "
                        "F-4 . . . . . . . A-4 . . . . . . . "
                        "G-4 . . . . . . . C-5 . . . . . . . "
                        "B-4 . . . . . . . G-4 . . . . . . . ");
    s.fxRange(leadCh, 2, 7, fxVibrato, 0x44);
    s.fxRange(leadCh, 18, 23, fxVibrato, 0x34);
    s.fxRange(leadCh, 27, 31, fxVibrato, 0x44);
    s.fxRange(leadCh, 50, 55, fxVibrato, 0x46);
    s.fxRange(leadCh, 56, 61, fxVolSlide, 0x02); // the held D fades before its key-off
    return s.p;
}

// Breakdown: no kick or snare; the bell sings over iv - i - VI - V.
const std::string bellBreak = "F-5 . . . . . . . A-5 . . . G-5 . . . "
                              "E-5 . . . . . . . C-5 . . . D-5 . . . ";

Score breakdownBase() {
    Score s;
    s.pads(breakdown, 36);
    s.arp(breakdown, 18, 8);
    s.bass(breakdown, 44, "R.............F.");
    s.hits(openHatCh, iOpenHat, "....o.......o...");
    return s;
}

Pattern breakdownFirst() {
    Score s = breakdownBase();
    s.line(bellCh, iBell, 50,
           bellBreak + std::string("C-5 . . . . . . . A-4 . . . C-5 . . . "
                                   "B-4 . . . . . . . G#4 . . . . . . . "));
    return s.p;
}

// The build: the lead returns with a slide, the snare rolls up into the theme.
Pattern breakdownSecond() {
    Score s = breakdownBase();
    s.line(bellCh, iBell, 46, bellBreak + rest(32));
    s.line(leadCh, iLead, 50,
           rest(32) + "A-4 . . . . . . . C-5 . . . . . . . "
                      "B-4 . . . . . . . G#4 . . . B-4 . D-5 . ");
    s.fx(leadCh, 40, fxTonePorta, 0x06);
    s.fxRange(leadCh, 41, 43, fxTonePorta, 0);
    s.fxRange(leadCh, 44, 47, fxVibrato, 0x44);
    s.fxRange(leadCh, 50, 55, fxVibrato, 0x44);
    s.echo();
    s.hits(kickCh, iKick, std::string(32, '.') + "X...X...X...X...X...X...X.X.X.X.");
    s.hits(snareCh, iSnare, std::string(32, '.') + "o...o...o...o...o.o.o.o.xxxxXXXX");
    s.fxRange(snareCh, 60, 63, fxRetrig, 0x03);
    s.fxRange(arpCh, 32, 63, fxVolSlide, 0x10);
    return s.p;
}

// The theme an octave up, with the bell on the tune at its first height.
Pattern themeHigh() {
    Score s = band(theme, kickFloor);
    s.line(leadCh, iLead, 48, themeA, 12);
    s.line(bellCh, iBell, 30, themeA);
    themeVibrato(s);
    s.echo();
    return s.p;
}

// Turnaround: i - VI - VII - V, the lead settles on E, and the drums fill back to the top.
Pattern turnaroundPattern() {
    Score s = band(turnaround);
    s.line(leadCh, iLead, 56,
           "A-5 . . . G-5 . E-5 . . . . . C-5 . D-5 . "
           "C-5 . . . . . A-4 . . . . . C-5 . . . "
           "B-4 . . . D-5 . . . G-5 . . . F-5 . D-5 . "
           "E-5 . . . . . . . . . == . . . . . ");
    s.fxRange(leadCh, 1, 3, fxVibrato, 0x44);
    s.fxRange(leadCh, 17, 21, fxVibrato, 0x44);
    s.fxRange(leadCh, 50, 57, fxVibrato, 0x46);
    s.echo();
    s.hits(snareCh, iSnare,
           "....X.......X.......X.......X.......X.......X...."
           "....X...x.x.xxXX");
    s.at(62, openHatCh) = {};
    s.fx(openHatCh, 63, fxPosJump, coppermothRestartOrder);
    return s.p;
}

} // namespace

Module coppermoth() {
    Module m;
    m.name = "Coppermoth";
    m.tracker = "raftlamp songgen";
    m.channels = coppermothChannels;
    m.speed = speed;
    m.bpm = bpm;
    m.linear = true;
    m.patterns = {intro1(),         intro2(),           themeFirst(),     themeSecond(),
                  variationFirst(), variationSecond(),  breakdownFirst(), breakdownSecond(),
                  themeHigh(),      turnaroundPattern()};
    // intro, intro 2, theme x2, variation x2, breakdown x2, theme x2, high theme, variation, turn
    m.orders = {0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 8, 5, 9};
    m.restart = coppermothRestartOrder;
    m.instruments = {bass(),
                     lead("Glow Lead", 44, 140),
                     lead("Glow Echo", 18, 72),
                     pad(),
                     pluck(),
                     bell(),
                     kick(),
                     snare(),
                     hihat("Closed Hat", 2400, 65427),
                     hihat("Open Hat", 12000, 65518)};
    return m;
}

} // namespace generators
