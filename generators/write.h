// Whole files from bytes in memory: the one file writer of the generators,
// the tests and the harness.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace generators {

// A new file at `path` holding `bytes`; false when it cannot be opened
// (`opened`, when given, says false) or written.
inline bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                       bool* opened = nullptr) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (opened)
        *opened = file != nullptr;
    if (!file)
        return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace generators
