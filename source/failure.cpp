#include "failure.h"

#include <cstdarg>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

namespace {

// Whether what goes to standard output can be read: a console, a pipe or a
// file. From Explorer there is no handle at all; NUL is a character device
// that is no console.
bool outputIsRead() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode;
    switch (GetFileType(out)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
        return true;
    case FILE_TYPE_CHAR:
        return GetConsoleMode(out, &mode) != 0;
    default:
        return false;
    }
}

} // namespace
#endif

void reportFailure(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
#ifdef _WIN32
    std::va_list boxArgs;
    va_copy(boxArgs, args);
#endif
    std::vprintf(format, args);
    std::putchar('\n');
    std::fflush(stdout);
    va_end(args);
#ifdef _WIN32
    if (!outputIsRead()) {
        // A longer line is cut short in the box only; the printed one is whole.
        char text[1024];
        std::vsnprintf(text, sizeof text, format, boxArgs);
        MessageBoxA(nullptr, text, windowCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    va_end(boxArgs);
#endif
}
