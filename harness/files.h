// Bytes, whole files and scratch directories: the one way the tests,
// benchmarks and their programs read and write files.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace harness {

// The one byte buffer: file contents, encoded pictures and songs. The sound
// library's own (raftsound::Bytes) and the generators' output are this same
// type, so bytes pass between them as they are.
using Bytes = std::vector<std::uint8_t>;

// Text as bytes, for files of a few words.
inline Bytes asBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Little-endian numbers at `at` in a file's bytes, checked against its end.
inline unsigned u16(const Bytes& bytes, std::size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8;
}
inline std::uint32_t u32(const Bytes& bytes, std::size_t at) {
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

// The whole of a regular file, read as the sound library reads songs;
// nothing when it cannot be read (missing, not a regular file, a read error),
// with the reason in `why` when given. An empty file is an empty buffer.
std::optional<Bytes> readFile(const std::filesystem::path& path, std::string* why = nullptr);
// One of the shipped data files of this checkout: data/bg.png, say.
std::optional<Bytes> readShipped(const std::string& name, std::string* why = nullptr);
// The whole file as text (a log, a program's output); empty when unreadable.
std::string readText(const std::filesystem::path& path);
// Text split at its line ends, which are dropped.
std::vector<std::string> lines(const std::string& text);

// A fresh directory of a name no other run can have, under the system's
// temporary one, removed with all it holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    // Writes a file at a path relative to the directory, making its parents.
    // Its full path, or an empty one when anything failed.
    std::filesystem::path write(const std::string& relative, const Bytes& bytes) const;

private:
    std::filesystem::path dir;
};

// Turns `path` over and over, each turn one rename, between a hard link to
// `real` and a pipe that nobody writes, until the object goes: for loaders
// that must judge what they opened, not what the name was a moment before.
class FlippingPath {
public:
    FlippingPath(std::filesystem::path path, std::filesystem::path real);
    ~FlippingPath();
    FlippingPath(const FlippingPath&) = delete;
    FlippingPath& operator=(const FlippingPath&) = delete;

private:
    std::atomic<bool> done{false};
    std::thread flipper;
};

} // namespace harness
