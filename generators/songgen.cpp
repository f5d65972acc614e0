// Writes the soundtrack to the path given, e.g. songgen data/coppermoth.xm
#include "coppermoth.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Usage: songgen <output.xm>\n");
        return 2;
    }
    return generators::writeXm(generators::coppermoth(), argv[1]) ? 0 : 1;
}
