#include "module.h"

#include <algorithm>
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

namespace {

// A regular file read whole; for a song, only once libopenmpt's probe of its
// first bytes and size has not refused it.
bool readRegular(const char* path, Bytes& out, std::string* why, bool song) noexcept {
    std::FILE* file = nullptr;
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
        file = std::fopen(path, "rb");
        if (!file) {
            explain(why, std::strerror(errno));
            return false;
        }
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (error) {
            explain(why, error.message().c_str());
            std::fclose(file);
            return false;
        }
        if (song && size == 0) {
            explain(why, "not a module libopenmpt reads");
            std::fclose(file);
            return false;
        }
        // libopenmpt judges the first bytes and the size before the file is
        // read whole: a huge file that is no song is refused at once.
        const std::size_t head = openmpt::probe_file_header_get_recommended_size();
        out.assign(song ? (size < head ? std::size_t(size) : head) : 0, 0);
        out.resize(std::fread(out.data(), 1, out.size(), file));
        if (song && openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                               out.data(), out.size(),
                                               size) == openmpt::probe_file_header_result_failure) {
            explain(why, "not a module libopenmpt reads");
            std::fclose(file);
            out.clear();
            return false;
        }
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
        if (file)
            std::fclose(file);
        explain(why, e.what());
        return false;
    } catch (...) {
        if (file)
            std::fclose(file);
        explain(why, "unexpected failure");
        return false;
    }
}

} // namespace

bool readFile(const char* path, Bytes& out, std::string* why) noexcept {
    return readRegular(path, out, why, false);
}

bool readSong(const char* path, Bytes& out, std::string* why) noexcept {
    return readRegular(path, out, why, true);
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
