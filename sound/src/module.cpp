#include "module.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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

// libopenmpt's probe of a file's first `size` bytes, told the whole file's
// `fileSize`. Only a yes lets a file reach libopenmpt's loaders, which read
// uninitialised memory on some short junk; "want more data" reads on, and
// is a no once the whole file is there.
bool mayBeModule(const std::uint8_t* data, std::size_t size, std::uintmax_t fileSize) {
    const int answer = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data,
                                                  size, std::uint64_t(fileSize));
    return answer == openmpt::probe_file_header_result_success ||
           (answer == openmpt::probe_file_header_result_wantmoredata && size < fileSize);
}

} // namespace

namespace {

// Closes the descriptor it holds as it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A regular file read whole; for a song, only once libopenmpt's probe of its
// first bytes and size has not refused it, and only up to songLimit. It is
// opened once and judged on what was opened, so that whatever the path names
// by then is what is read: opened without waiting (a pipe, a device), then
// read as any file.
bool readRegular(const char* path, Bytes& out, std::string* why, bool song) noexcept {
    try {
        out.clear();
        if (!path) {
            explain(why, "no path");
            return false;
        }
        int flags = O_RDONLY;
#ifdef O_NONBLOCK
        flags |= O_NONBLOCK;
#endif
#ifdef O_CLOEXEC
        flags |= O_CLOEXEC;
#endif
#ifdef O_BINARY
        flags |= O_BINARY;
#endif
        const Descriptor file(::open(path, flags));
        if (file.get() < 0) {
            explain(why, std::strerror(errno));
            return false;
        }
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) {
            explain(why, std::strerror(errno));
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            explain(why, "not a regular file");
            return false;
        }
#ifdef O_NONBLOCK
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
#endif
        const auto size = std::uintmax_t(info.st_size);
        const std::string tooLarge =
            "larger than any module (over " + std::to_string(songLimit >> 20) + " MiB)";
        if (song && size == 0) {
            explain(why, "not a module libopenmpt reads");
            return false;
        }
        // Reads up to `limit` bytes more; false on a read error.
        const auto readUpTo = [&](std::uintmax_t limit) {
            std::uint8_t buffer[65536];
            while (limit > 0) {
                const auto n = ::read(file.get(), buffer,
                                      unsigned(std::min<std::uintmax_t>(sizeof buffer, limit)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                out.insert(out.end(), buffer, buffer + n);
                limit -= std::uintmax_t(n);
            }
            return true;
        };
        // libopenmpt judges the first bytes and the size before the file is
        // read whole: a huge file that is no song is refused at once.
        if (song) {
            const std::size_t head = openmpt::probe_file_header_get_recommended_size();
            if (!readUpTo(head)) {
                explain(why, "read error");
                return false;
            }
            if (!mayBeModule(out.data(), out.size(), size)) {
                explain(why, "not a module libopenmpt reads");
                out.clear();
                return false;
            }
            if (size > songLimit) {
                explain(why, tooLarge.c_str());
                out.clear();
                return false;
            }
        }
        out.reserve(std::size_t(song ? std::min<std::uintmax_t>(size, songLimit) : size));
        // A file that grew since it was looked at is read as it is now, a
        // song no further than the limit.
        if (!readUpTo(song ? songLimit + 1 - out.size() : UINTMAX_MAX)) {
            explain(why, "read error");
            out.clear();
            return false;
        }
        if (song && out.size() > songLimit) {
            explain(why, tooLarge.c_str());
            out.clear();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        explain(why, e.what());
        out.clear();
        return false;
    } catch (...) {
        explain(why, "unexpected failure");
        out.clear();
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
        if (!mayBeModule(data.data(), data.size(), data.size())) {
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
