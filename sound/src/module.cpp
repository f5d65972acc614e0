#include "module.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace raftsound {

bool readFile(const char* path, Bytes& out) noexcept {
    try {
        // Checked first so that opening never blocks on a pipe or a device.
        std::error_code error;
        if (!path || !std::filesystem::is_regular_file(path, error))
            return false;
        std::FILE* file = std::fopen(path, "rb");
        if (!file)
            return false;
        out.clear();
        std::byte buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        const bool ok = !std::ferror(file);
        std::fclose(file);
        return ok;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<openmpt::module> openModule(const Bytes& data) noexcept {
    try {
        // libopenmpt's own answer from the file's headers: failure means it
        // does not support the file. It also keeps its loaders away from
        // short junk, on some of which they read uninitialised memory.
        if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(),
                                       data.size(),
                                       data.size()) != openmpt::probe_file_header_result_success)
            return nullptr;
        // libopenmpt's own messages would go to standard error; nobody reads them.
        std::ostream quiet(nullptr);
        // Sub-song scanning walks the whole song at load time and is what makes
        // some crafted files slow to open; we only ever play the first sub-song.
        const std::map<std::string, std::string> ctls{{"load.skip_subsongs_init", "1"}};
        // Interpolation, stereo separation and the rest of the render
        // settings stay at libopenmpt's defaults (windowed sinc, full
        // separation): the song sounds as its tracker plays it.
        auto module = std::make_unique<openmpt::module>(data, quiet, ctls);
        module->set_repeat_count(-1);
        return module;
    } catch (...) {
        return nullptr;
    }
}

void warmUp() noexcept {
    try {
        // Any module does it, even one that fails to open; empty data fails
        // without reading anything (some short junk makes the loaders read
        // uninitialised memory).
        std::ostream quiet(nullptr);
        openmpt::module module(Bytes{}, quiet);
    } catch (...) {
    }
}

} // namespace raftsound
