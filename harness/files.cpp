#include "files.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace harness {

namespace fs = std::filesystem;

Bytes readFile(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    Bytes bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return {};
    return bytes;
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "raftlamp-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        dir = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!dir.empty())
        fs::remove_all(dir, ignored);
}

fs::path TempDir::write(const std::string& relative, const Bytes& bytes) const {
    if (dir.empty())
        return {};
    const fs::path file = dir / relative;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return {};
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
        return {};
    return file;
}

} // namespace harness
