// A host linked with the sound library, which starts its own thread as it
// is loaded, before main: what the host finds at main's first instruction.
//
//   sound_start_run signals       blocks SIGTERM, sends itself one at once
//                                 and takes it with sigwait: "took SIGTERM",
//                                 after a line for each thread that lets
//                                 SIGTERM in
//   sound_start_run descriptors F what 0, 1 and 2 are, one line each, into F
//   sound_start_run fork SONG     forks once the library's thread has
//                                 loaded libcubeb, while it builds
//                                 libopenmpt's tables; the child loads SONG
//                                 and plays it: "child: played" or "child:
//                                 not played"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <raftsound.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string whatIs(int fd) {
    if (fcntl(fd, F_GETFD) == -1)
        return "closed";
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? "unknown" : target.string();
}

// Threads other than this one whose mask lets `sig` in.
int threadsTaking(int sig) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == std::to_string(gettid()))
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0 &&
                !((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1))
                ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "signals") {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
        kill(getpid(), SIGTERM);
        if (const int n = threadsTaking(SIGTERM))
            std::printf("%d threads let SIGTERM in\n", n);
        int sig = 0;
        sigwait(&term, &sig);
        std::printf("took %s\n", sig == SIGTERM ? "SIGTERM" : "another signal");
        return EXIT_SUCCESS;
    }
    if (mode == "descriptors" && argc > 2) {
        const std::string found = whatIs(0) + "\n" + whatIs(1) + "\n" + whatIs(2) + "\n";
        std::ofstream(argv[2]) << found;
        return EXIT_SUCCESS;
    }
    if (mode == "fork" && argc > 2) {
        // Each look waits on the dynamic loader while the thread holds it.
        while (!dlopen(CUBEB_SONAME, RTLD_NOW | RTLD_NOLOAD))
            ;
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            FMUSIC_SONG* song = FMUSIC_LoadSong(argv[2]);
            std::printf("child: %s\n", song && FMUSIC_PlaySong(song) ? "played" : "not played");
            return EXIT_SUCCESS;
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0
                   ? EXIT_SUCCESS
                   : EXIT_FAILURE;
    }
    // Never reached with a mode: keeps the library linked.
    return FSOUND_Init(RAFTSOUND_RATE, 32, 0) ? EXIT_SUCCESS : EXIT_FAILURE;
}
