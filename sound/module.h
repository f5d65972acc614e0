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

// For XM data: true when the file holds every byte its headers declare.
// libopenmpt plays truncated files as far as they go; we refuse them.
// Data that is not a version 1.04 XM is left to libopenmpt and passes.
bool xmComplete(const std::byte* data, std::size_t size) noexcept;

// A module set to repeat forever from its own restart position, or null for
// data that is not a complete module.
std::unique_ptr<openmpt::module> openModule(const Bytes& data) noexcept;

} // namespace raftsound
