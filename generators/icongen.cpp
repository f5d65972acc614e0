// Writes the program's icon: the Windows .ico to the path given, with
// --hicolor the desktop's PNGs under DIR/<size>x<size>/apps/raftlamp.png, or
// with --web the web page's as DIR/raftlamp-<size>.png.
#include "iconpaint.h"
#include "write.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool writeHicolor(const std::filesystem::path& dir) {
    for (const int size : generators::iconSizes) {
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path apps = dir / square / "apps";
        std::error_code error;
        std::filesystem::create_directories(apps, error);
        // As a narrow string: on Windows a path's own characters are wide.
        const std::string file = (apps / "raftlamp.png").string();
        if (!generators::writePng(file, generators::icon(size))) {
            std::printf("cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

bool writeWeb(const std::filesystem::path& dir) {
    for (const int size : generators::webIconSizes) {
        const std::string file = (dir / ("raftlamp-" + std::to_string(size) + ".png")).string();
        if (!generators::writePng(file, generators::icon(size))) {
            std::printf("cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hicolor") == 0)
        return writeHicolor(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--web") == 0)
        return writeWeb(argv[2]) ? 0 : 1;
    if (argc != 2 || argv[1][0] == '-') {
        std::printf("usage: icongen OUTPUT.ico | icongen --hicolor DIR | icongen --web DIR\n");
        return 2;
    }
    if (!generators::writeBytes(argv[1], generators::icoFile())) {
        std::printf("cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
