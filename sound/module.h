// Reading song files into libopenmpt modules. Internal to the library.
#pragma once

#include <cstddef>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <vector>

namespace raftsound {

using Bytes = std::vector<std::byte>;

// The whole content of a regular file; false for anything else (missing,
// a directory, a pipe, unreadable).
bool readFile(const char* path, Bytes& out) noexcept;

// A module set to repeat forever from its own restart position, or null for
// data that libopenmpt cannot open. Whatever libopenmpt opens is taken as it
// reads it: files cut short, with instruments missing at the end or with
// packed samples play as far as they go, as in every other player.
std::unique_ptr<openmpt::module> openModule(const Bytes& data) noexcept;

} // namespace raftsound
