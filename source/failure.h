// How the program says why it cannot go on: one line on standard output,
// flushed. Started from Explorer or a shortcut, a Windows program has no
// standard output anyone reads, so there each line also shows in a message
// box, unless standard output is a console, a pipe or a file.
#pragma once

// The window's caption, which also titles those boxes.
inline constexpr const char* windowCaption = "GLOWMARCHERS RAFTLAMP #1";

// Prints the line `format` makes (printf's conversions) and a newline. On
// Windows, returns once its box, if any, is dismissed.
void reportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
