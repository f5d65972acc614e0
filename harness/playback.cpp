#include "playback.h"

#include "reference.h"

#include <algorithm>
#include <filesystem>

namespace harness {

namespace {

using Frames = std::vector<std::int16_t>;

std::size_t firstSound(const Frames& values) {
    const auto it = std::find_if(values.begin(), values.end(), [](std::int16_t v) { return v; });
    return std::size_t(it - values.begin()) / 2;
}

// Whether out, from frame `at`, goes on as the reference does from `from`
// for one buffer: tells a lost or repeated buffer from other damage.
bool continuesAs(const Frames& out, std::size_t at, const Frames& ref, std::size_t from) {
    const std::size_t n = 2 * deviceBufferFrames;
    if (2 * at + n > out.size() || 2 * from + n > ref.size())
        return false;
    return std::equal(out.begin() + std::ptrdiff_t(2 * at),
                      out.begin() + std::ptrdiff_t(2 * at + n),
                      ref.begin() + std::ptrdiff_t(2 * from));
}

} // namespace

Comparison compare(const Frames& out, const Bytes& song) {
    Comparison c;
    c.frames = out.size() / 2;
    const Frames ref = toInt16(directRender(song, deviceRate, c.frames, deviceBufferFrames));
    const std::size_t startOut = firstSound(out), startRef = firstSound(ref);
    if (startOut >= c.frames || startOut < startRef) {
        c.mismatch = 0;
        c.kind = "no song in the output";
        return c;
    }
    c.leading = startOut - startRef;
    const std::size_t n = c.frames - c.leading;
    const auto [o, r] = std::mismatch(out.begin() + std::ptrdiff_t(2 * c.leading), out.end(),
                                      ref.begin(), ref.begin() + std::ptrdiff_t(2 * n));
    if (o == out.end())
        return c;
    const std::size_t at = std::size_t(r - ref.begin()) / 2;
    c.mismatch = at;
    // Compare from the start of the buffer the difference falls in.
    const std::size_t into = (c.leading + at) % deviceBufferFrames;
    const std::size_t buffer = at >= into ? at - into : 0;
    if (continuesAs(out, c.leading + buffer, ref, buffer + deviceBufferFrames))
        c.kind = "a buffer lost";
    else if (buffer >= deviceBufferFrames &&
             continuesAs(out, c.leading + buffer, ref, buffer - deviceBufferFrames))
        c.kind = "a buffer repeated";
    else if (std::all_of(o, o + std::min<std::ptrdiff_t>(2 * deviceBufferFrames, out.end() - o),
                         [](std::int16_t v) { return v == 0; }))
        c.kind = "silence";
    else
        c.kind = "different sound";
    return c;
}

std::string Comparison::describe() const {
    std::string text =
        std::to_string(frames) + " frames written, " + std::to_string(leading) + " before the song";
    if (mismatch)
        text += "; first mismatch at song frame " + std::to_string(*mismatch) + " (" +
                std::to_string(double(*mismatch) / deviceRate) + " s): " + kind;
    return text;
}

bool DiskRun::start(const std::vector<std::string>& command, std::string* why) {
    if (!server.start()) {
        *why = server.error();
        return false;
    }
    if (!x.open(server.display())) {
        *why = "cannot connect to " + server.display();
        return false;
    }
    const auto song = readShipped("coppermoth.xm", why), picture = readShipped("bg.png", why);
    if (!song || !picture)
        return false;
    songBytes = *song;
    const Environment env{
        {"SDL_AUDIODRIVER", "disk"},
        {"SDL_DISKAUDIOFILE", (audio.path() / "out.raw").string()},
        // One device buffer: real-time pace.
        {"SDL_DISKAUDIODELAY", std::to_string(RAFTSOUND_BUFFER_MS)},
    };
    const std::vector<std::string> args(command.begin() + 1, command.end());
    if (!program.start(command.front(), server.display(),
                       {{"data/bg.png", *picture}, {"data/coppermoth.xm", songBytes}}, env, args)) {
        *why = program.error();
        return false;
    }
    const auto pixels = decodePicture(*picture, why);
    if (!pixels)
        return false;
    // Slow under valgrind: the window comes long after a plain start.
    return waitShown(x, program, *pixels, milliseconds(120000), why).has_value();
}

std::size_t DiskRun::framesWritten() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(audio.path() / "out.raw", error);
    return error ? 0 : std::size_t(size) / 4;
}

bool DiskRun::waitFrames(std::size_t frames, milliseconds timeout, std::string* why) {
    const bool done = waitUntil(
        [&] { return framesWritten() >= frames || !program.process().running(); }, timeout);
    if (auto end = program.process().poll(milliseconds(0))) {
        *why = "the program ended: " + end->describe();
        return false;
    }
    if (!done)
        *why = "only " + std::to_string(framesWritten()) + " frames written in time";
    return done;
}

std::string DiskRun::close(milliseconds timeout) {
    const std::vector<Window> tops = x.mappedTopLevels();
    if (tops.size() != 1)
        return std::to_string(tops.size()) + " windows";
    x.close(tops[0]);
    return program.process().wait(timeout).describe();
}

Frames DiskRun::output() const {
    return readRaw(audio.path() / "out.raw");
}

} // namespace harness
