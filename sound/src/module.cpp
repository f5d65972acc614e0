#include "module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace raftsound {

namespace {

// Sets the reason, when one is asked for; a failure to copy it leaves it out.
void explain(std::string* why, const char* reason) noexcept {
    try {
        if (why)
            *why = reason;
    } catch (...) {
    }
}

} // namespace

bool readFile(const char* path, Bytes& out, std::string* why) noexcept {
    try {
        if (!path) {
            explain(why, "no path");
            return false;
        }
        // Checked first so that opening never blocks on a pipe or a device.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            explain(why, error ? error.message().c_str() : "not a regular file");
            return false;
        }
        std::FILE* file = std::fopen(path, "rb");
        if (!file) {
            explain(why, std::strerror(errno));
            return false;
        }
        out.clear();
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        const bool ok = !std::ferror(file);
        std::fclose(file);
        if (!ok)
            explain(why, "read error");
        return ok;
    } catch (const std::exception& e) {
        explain(why, e.what());
        return false;
    } catch (...) {
        explain(why, "unexpected failure");
        return false;
    }
}

std::unique_ptr<openmpt::module> openModule(const Bytes& data, std::string* why) noexcept {
    try {
        // libopenmpt's own answer from the file's headers: failure means it
        // does not support the file. It also keeps its loaders away from
        // short junk, on some of which they read uninitialised memory.
        if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(),
                                       data.size(),
                                       data.size()) != openmpt::probe_file_header_result_success) {
            explain(why, "not a module libopenmpt reads");
            return nullptr;
        }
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
    } catch (const std::exception& e) {
        // Empty data makes the probe throw, with no words of its own.
        explain(why, *e.what() ? e.what() : "not a module libopenmpt reads");
        return nullptr;
    } catch (...) {
        explain(why, "unexpected failure");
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
