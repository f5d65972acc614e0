// Pictures made for the tests, where a shipped one will not do: the one
// place to look for (or add) one.
#pragma once

#include "files.h"

#include <cstdint>

namespace harness {

// A PNG of `width` x `height` 8-bit RGB whose neighbouring pixels all
// differ, so that a shift, a lost row or a swapped channel shows.
Bytes gradientPng(std::uint32_t width, std::uint32_t height);

} // namespace harness
