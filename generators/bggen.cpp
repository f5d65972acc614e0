// Writes the background picture to the path given.
#include "bgpaint.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: bggen OUTPUT.png\n");
        return 2;
    }
    if (!generators::writePng(argv[1], generators::background())) {
        std::printf("cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
