#include "audio/disk.h"

#include "tuning.h"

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

} // namespace harness
