#include "audio/disk.h"

#include "bounds.h"
#include "media/render.h"

#include <cstring>
#include <filesystem>

namespace harness {

std::vector<std::int16_t> readRaw(const std::filesystem::path& path) {
    const Bytes bytes = readFile(path).value_or(Bytes{});
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), 2 * out.size());
    return out;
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
    return waitShown(stage.x, stage.app, *pixels, valgrindStartBound, why).has_value();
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
