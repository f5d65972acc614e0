// The program's sound as a PulseAudio null sink of its own hears it, and how
// such a recording is held against libopenmpt's rendering of the song. For
// the sound tests, the load and leak tests and the soak run.
#pragma once

#include "audio/audioserver.h"
#include "files.h"
#include "media/render.h"
#include "process/stage.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using Samples = std::vector<std::int16_t>;

// The first frame from `from` on that is not silent; the end when none is.
std::size_t firstSound(const Samples& samples, std::size_t from = 0);
// The longest run of silent frames from `from` on: its start and length.
std::pair<std::size_t, std::size_t> longestSilence(const Samples& samples, std::size_t from = 0);
// `frames` frames from `from`, as many as there are.
Samples slice(const Samples& samples, std::size_t from, std::size_t frames);

// Where `frames` of a recording from `from` sit in the reference: song frame
// = recording frame - offset (the offset in the whole recording's frames).
Alignment alignAt(const Samples& recording, std::size_t from, std::size_t frames,
                  const Samples& reference);
// The reference sample for sample there, at its own level.
bool exact(const Alignment& found, std::size_t frames);

// What a sink heard of a song that played from its top, held frame for
// frame against the song rendered as the library renders it. A drop-out of
// the sink's (silence of 64 frames or more that a busy machine puts in) may
// come anywhere: after it the song goes on where it was, or where it would
// have been had it played on (the frames under the silence lost).
struct Heard {
    std::size_t frames = 0;              // of the song, in order
    std::size_t gaps = 0;                // drop-outs
    std::size_t lost = 0;                // frames lost to them
    std::optional<std::size_t> mismatch; // the first frame that differs
    bool equal() const { return frames > 0 && !mismatch; }
    std::string describe() const;
};
Heard heardAsRendered(const Samples& recording, const Bytes& song, int rate = deviceRate);

// Under Wine the sink does not hear the samples exactly (its driver loses a
// few frames now and then, and its first half second may skip): stretches of
// `frames` one after another from the first sound on, held against the song
// from its top, until one is the song at its own level (correlation >= 0.99,
// gain within 2 %). That one, or the last tried; none when too little was
// heard. Its offset is how far the song slipped from where it would be had
// it played from its top at the first sound: 0 for a song heard unbroken;
// only a slip within a second is looked for.
// `from` frames after the first sound is where the first stretch starts.
Alignment songStretch(const Samples& recording, const Bytes& song, std::size_t frames,
                      std::size_t tries, std::size_t from = 0, int rate = deviceRate);
bool isTheSong(const Alignment& found, std::size_t frames);

// What a server's sink hears of a program playing a song from its top, as
// the program plays on: stretch after stretch of `frames`, the last heard
// each time, until one is the song at its own level at some offset (all
// `frames` shared, correlation >= 0.99, gain within 2 %) and, where `exact`,
// sample for sample. On a busy machine a stretch now and then holds a
// drop-out (the server ran dry); a real fault (a wrong rate, channel or
// level, noise, silence) spoils every one.
struct Stretches {
    std::size_t frames = 3 * deviceRate;
    std::size_t tries = 3;
    bool exact = false;
    // Sound heard before the first: the server and the driver settle (under
    // Wine the first half second reaches the sink with a skip).
    std::size_t settle = deviceRate;
    std::size_t ahead = 0; // how far past the recording the song may be
};
// Where nothing on the way resamples, three of 3 s, each the song sample
// for sample. Where something does (PipeWire's clock, Wine's driver), a
// frame now and then is lost or doubled, and spoils the stretch it falls in
// the more often the longer it is: nine of 1 s, over the same 9 s of sound.
Stretches songStretches(bool exact);
// That stretch, or the last tried; `why` says so when the program ended or
// fell silent first.
Alignment heardSong(const Recording& recording, Process& program, const Bytes& song,
                    const Stretches& stretches, std::string* why);
bool isHeard(const Alignment& found, std::size_t frames, bool exact);

// A PulseAudio server and its sink's monitor, recorded from the moment it
// gives data: a stream that came before that could wait up to the sink's
// longest latency (2 s) for its first request.
class SinkOutput {
public:
    bool start(std::string* why);
    Environment environment() const { return server.clientEnvironment(); }
    // Frames from the first that is not silent on.
    std::size_t framesHeard() const { return recording.soundFrames(); }
    Samples frames() const { return recording.samples(); }
    // Whether a stream of a client's plays into the sink now.
    bool streaming() const;
    AudioServer& audioServer() { return server; }

private:
    AudioServer server{AudioServerKind::pulseaudio};
    Recording recording;
};

// The program with the shipped picture and song in a working directory of
// its own, its sound heard through a SinkOutput.
class SinkRun {
public:
    // `command` runs the program: its last word is the program itself, and
    // any words before it a wrapper such as taskset.
    bool start(const std::vector<std::string>& command, std::string* why);

    std::size_t framesHeard() const { return audio.framesHeard(); }
    // Waits until the sink has heard `frames` of sound, while the program runs.
    bool waitFrames(std::size_t frames, milliseconds timeout, std::string* why);
    // The close box, and the status the program ends with.
    std::string close(milliseconds timeout);
    Samples output() const { return audio.frames(); }

    const Bytes& song() const { return songBytes; }
    App& app() { return stage.app; }

private:
    SinkOutput audio;
    Stage stage;
    Bytes songBytes;
};

} // namespace harness
