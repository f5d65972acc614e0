# Sourced by the scripts that run the program with SDL's disk driver: the
# sound library's device values, from its headers.
sound_dir="$(dirname "${BASH_SOURCE[0]}")/../sound"
sound_value() {
    awk -v name="$1" '$1 == "#define" && $2 == name { print $3 }' \
        "$sound_dir/include/raftsound.h" "$sound_dir/src/tuning.h"
}
sound_rate=$(sound_value RAFTSOUND_RATE)
sound_buffer_frames=$(sound_value RAFTSOUND_BUFFER_FRAMES)
# One device buffer in whole milliseconds: the disk driver's real-time pace.
sound_buffer_ms=$((sound_buffer_frames * 1000 / sound_rate))
