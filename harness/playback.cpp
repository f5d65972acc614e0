#include "playback.h"

#include "reference.h"

#include <algorithm>
#include <filesystem>

namespace harness {

namespace {

using Frames = std::vector<std::int16_t>;

bool silent(Frames::const_iterator from, Frames::const_iterator to) {
    return std::all_of(from, to, [](std::int16_t v) { return v == 0; });
}

// How many whole buffers of silence `values` starts with.
std::size_t silentBuffers(const Frames& values) {
    const std::size_t n = 2 * deviceBufferFrames;
    std::size_t count = 0;
    while ((count + 1) * n <= values.size() &&
           silent(values.begin() + std::ptrdiff_t(count * n),
                  values.begin() + std::ptrdiff_t((count + 1) * n)))
        ++count;
    return count;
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

Frames deviceRender(const Bytes& song, std::size_t frames, int rate) {
    // Whole reads, as the library makes them: the last bits of a frame
    // depend on how the reads are split.
    const std::size_t reads = (frames + songReadFrames - 1) / songReadFrames;
    Frames out = toInt16(directRender(song, rate, reads * songReadFrames, songReadFrames));
    out.resize(2 * frames);
    return out;
}

Comparison compare(const Frames& out, const Bytes& song, int rate) {
    Comparison c;
    c.frames = out.size() / 2;
    c.rate = rate;
    const Frames ref = deviceRender(song, c.frames, rate);
    // The song may start with silent buffers of its own.
    const std::size_t silentOut = silentBuffers(out), silentRef = silentBuffers(ref);
    if (silentOut < silentRef || (silentOut - silentRef) * deviceBufferFrames >= c.frames) {
        c.mismatch = 0;
        c.kind = "no song in the output";
        return c;
    }
    c.leading = (silentOut - silentRef) * deviceBufferFrames;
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
    else if (silent(o, o + std::min<std::ptrdiff_t>(2 * deviceBufferFrames, out.end() - o)))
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
                std::to_string(double(*mismatch) / rate) + " s): " + kind;
    return text;
}

Buffers splitBuffers(const Frames& out) {
    Buffers b;
    const std::size_t values = 2 * deviceBufferFrames;
    for (std::size_t at = 0; at + values <= out.size(); at += values, ++b.count) {
        const auto from = out.begin() + std::ptrdiff_t(at);
        const auto to = from + std::ptrdiff_t(values);
        if (silent(from, to))
            b.silence.push_back(b.count);
        else
            b.sound.insert(b.sound.end(), from, to);
    }
    return b;
}

long soundOffset(const Buffers& device, const Frames& expected) {
    const std::size_t step = 2 * deviceBufferFrames;
    const std::size_t length = device.sound.size();
    if (length == 0)
        return -1;
    for (std::size_t at = 0; at + length <= expected.size(); at += step)
        if (std::equal(device.sound.begin(), device.sound.end(),
                       expected.begin() + std::ptrdiff_t(at)))
            return long(at / step);
    return -1;
}

Environment diskAudio(const std::filesystem::path& file) {
    return {{"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", file.string()},
            {"SDL_DISKAUDIODELAY", std::to_string(RAFTSOUND_BUFFER_MS)}};
}

std::size_t DiskOutput::framesWritten() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : std::size_t(size) / 4;
}

bool DiskRun::start(const std::vector<std::string>& command, std::string* why) {
    if (!stage.open(why))
        return false;
    const auto song = readShipped("coppermoth.xm", why), picture = readShipped("bg.png", why);
    if (!song || !picture)
        return false;
    songBytes = *song;
    const std::vector<std::string> args(command.begin() + 1, command.end());
    if (!stage.start(command.front(),
                     {{"data/bg.png", *picture}, {"data/coppermoth.xm", songBytes}},
                     audio.environment(), args, why))
        return false;
    const auto pixels = decodePicture(*picture, why);
    if (!pixels)
        return false;
    // Slow under valgrind: the window comes long after a plain start.
    return waitShown(stage.x, stage.app, *pixels, milliseconds(120000), why).has_value();
}

bool DiskRun::waitFrames(std::size_t frames, milliseconds timeout, std::string* why) {
    Process& program = stage.app.process();
    const bool done =
        waitUntil([&] { return framesWritten() >= frames || !program.running(); }, timeout);
    if (auto end = program.poll(milliseconds(0))) {
        *why = "the program ended: " + end->describe();
        return false;
    }
    if (!done)
        *why = "only " + std::to_string(framesWritten()) + " frames written in time";
    return done;
}

std::string DiskRun::close(milliseconds timeout) {
    const std::vector<Window> tops = stage.x.mappedTopLevels();
    if (tops.size() != 1)
        return std::to_string(tops.size()) + " windows";
    stage.x.close(tops[0]);
    return stage.app.process().wait(timeout).describe();
}

} // namespace harness
