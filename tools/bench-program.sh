# Sourced by the scripts that run the program under bench_soundpath.

# program_pid WRAPPER PROGRAM: the pid of PROGRAM once WRAPPER's child runs
# it (the child may still be on its way through exec); fails after 10 s or
# when WRAPPER ended.
program_pid() {
    local name tries
    name=$(basename "$2")
    name=${name:0:15} # what the kernel keeps of a command's name
    for ((tries = 0; tries < 1000; tries++)); do
        pgrep -P "$1" -x "$name" && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}
