// Writes the program's icon: the Windows .ico to the path given, or with
// --hicolor the desktop's PNGs under DIR/<size>x<size>/apps/raftlamp.png.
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hicolor") == 0)
        return writeHicolor(argv[2]) ? 0 : 1;
    if (argc != 2 || argv[1][0] == '-') {
        std::printf("usage: icongen OUTPUT.ico | icongen --hicolor DIR\n");
        return 2;
    }
    if (!generators::writeBytes(argv[1], generators::icoFile())) {
        std::printf("cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
