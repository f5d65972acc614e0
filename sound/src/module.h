// Reading song files into libopenmpt modules. Internal to the library.
#pragma once

#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

namespace raftsound {

// The bytes of a song file, as libopenmpt reads them; the same type as the
// harness and the generators use.
using Bytes = std::vector<std::uint8_t>;

// The whole content of a regular file; false for anything else (missing,
// a directory, a pipe, unreadable), with the reason in `why` when given.
bool readFile(const char* path, Bytes& out, std::string* why = nullptr) noexcept;
// The same for a song: false also for a file whose first bytes and size
// libopenmpt's probe refuses, or one larger than songLimit, read no further.
bool readSong(const char* path, Bytes& out, std::string* why = nullptr) noexcept;

// The largest song read: the biggest modules made, with hundreds of long
// 16-bit stereo samples, are tens of megabytes; a file many times that is
// no song, and reading it whole would keep the caller (the program's frame
// loop) for seconds and the memory for good.
inline constexpr std::uintmax_t songLimit = std::uintmax_t(128) << 20;

// A module set to repeat forever from its own restart position, or null for
// data that libopenmpt cannot open (its probe of the headers says so, or the
// load fails). Whatever libopenmpt opens is taken as it reads it: files cut
// short, with instruments missing at the end or with packed samples play as
// far as they go, as in every other player. The reason for null goes to
// `why` when given.
std::unique_ptr<openmpt::module> openModule(const Bytes& data, std::string* why = nullptr) noexcept;

// Has libopenmpt compute what it computes once per process, in the first
// module it builds (its resampling tables, some 20 ms).
void warmUp() noexcept;

} // namespace raftsound
