#include "files.h"

#include "module.h"
#include "write.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace harness {

namespace fs = std::filesystem;

static_assert(std::is_same_v<Bytes, raftsound::Bytes>);

std::optional<Bytes> readFile(const fs::path& path, std::string* why) {
    Bytes bytes;
    if (!raftsound::readFile(path.c_str(), bytes, why))
        return std::nullopt;
    return bytes;
}

std::optional<Bytes> readShipped(const std::string& name, std::string* why) {
    return readFile(fs::path(SOURCE_DIR) / "data" / name, why);
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path).value_or(Bytes{});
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
    return generators::writeBytes(file.string(), bytes) ? file : fs::path();
}

FlippingPath::FlippingPath(fs::path path, fs::path real) {
    std::error_code error;
    fs::create_hard_link(real, path, error);
    const fs::path next = path.parent_path() / (path.filename().string() + ".next");
    flipper = std::thread([this, path, real, next] {
        while (!done) {
            if (mkfifo(next.c_str(), 0600) == 0)
                std::rename(next.c_str(), path.c_str());
            if (link(real.c_str(), next.c_str()) == 0)
                std::rename(next.c_str(), path.c_str());
        }
    });
}

FlippingPath::~FlippingPath() {
    done = true;
    flipper.join();
}

} // namespace harness
