// Writes the program's icon to the path given.
#include "iconpaint.h"

#include <cstdio>

// Takes one argument, the output path, and exits with 0 on success, 1 if writing fails and 2 on
// wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: icongen OUTPUT.ico\n");
        return 2;
    }
    const std::vector<std::uint8_t> icon = paintIcon();
    std::FILE* file = std::fopen(argv[1], "wb");
    const bool written = file && std::fwrite(icon.data(), 1, icon.size(), file) == icon.size();
    // Closes the file even after a short write, and counts a failed final flush as an error.
    if (!file || std::fclose(file) != 0 || !written) {
        std::printf("cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
