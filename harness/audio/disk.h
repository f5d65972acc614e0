// SDL's disk audio driver, which the web page's SDL still has, and the raw
// 16-bit stereo files it and the ALSA recorder write.
#pragma once

#include "files.h"
#include "media/render.h"
#include "process/process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace harness {

// What a device was given, as SDL's disk driver writes it: 16-bit stereo;
// nothing when the driver wrote no file.
std::vector<std::int16_t> readRaw(const std::filesystem::path& path);

// SDL's disk driver writing to `file` (a FIFO, say) at the pace of a real
// device: a buffer's time between writes.
Environment diskAudio(const std::filesystem::path& file);

} // namespace harness
