#include "process/process.h"

#include "files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace harness {

namespace fs = std::filesystem;

bool Exit::exited(int code) const {
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::string Exit::describe() const {
    if (timedOut)
        return "timed out";
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

namespace {

std::vector<std::string> mergedEnvironment(const Environment& changes) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            vars[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : vars)
        list.push_back(name + "=" + value);
    return list;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

[[noreturn]] void failChild(int report) {
    const int code = errno;
    (void)!::write(report, &code, sizeof code);
    _exit(127);
}

// Only async-signal-safe calls between fork and exec. On failure the errno
// goes back through `report`, which exec closes on success.
[[noreturn]] void execChild(char** argv, char** envp, const char* workdir, const char* out,
                            const char* err, bool sameFile, pid_t parent, int report) {
    // Never outlive the test, even when it is killed on a timeout.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
    if (chdir(workdir) != 0)
        failChild(report);
    const int flags = O_WRONLY | O_CREAT | O_APPEND;
    const int outFd = *out ? open(out, flags, 0644) : 1;
    const int errFd = !*err ? 2 : sameFile ? outFd : open(err, flags, 0644);
    const int nullFd = open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || nullFd < 0)
        failChild(report);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // A background child of a non-interactive shell starts with SIGINT
    // ignored, and SDL only takes over signals left at their default.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(argv[0], argv, envp);
    failChild(report);
}

} // namespace

Process::~Process() {
    if (child > 0 && !ended) {
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
}

bool Process::start(const std::vector<std::string>& argv, const fs::path& workdir,
                    const Environment& env, const fs::path& stdoutFile,
                    const fs::path& stderrFile) {
    std::vector<std::string> args = argv;
    // A path is ours, not the child's: it changes directory before exec.
    if (!args.empty() && args[0].find('/') != std::string::npos)
        args[0] = fs::absolute(args[0]).string();
    std::vector<std::string> vars = mergedEnvironment(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(vars);
    const std::string dir = workdir.string(), out = stdoutFile.string(), err = stderrFile.string();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t self = getpid();
    child = fork();
    if (child == 0)
        execChild(argp.data(), envp.data(), dir.c_str(), out.c_str(), err.c_str(),
                  !out.empty() && out == err, self, report[1]);
    close(report[1]);
    if (child < 0) {
        failure = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        return false;
    }
    int code = 0;
    const ssize_t got = read(report[0], &code, sizeof code);
    close(report[0]);
    if (got == sizeof code) {
        failure = "cannot run " + argv[0] + ": " + std::strerror(code);
        wait(milliseconds(1000));
        return false;
    }
    return true;
}

std::optional<Exit> Process::poll(milliseconds timeout) {
    if (child <= 0)
        return ended;
    waitUntil(
        [this] {
            if (ended)
                return true;
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child)
                ended = Exit{false, status};
            return ended.has_value();
        },
        timeout);
    return ended;
}

bool Process::running() {
    return child > 0 && !poll(milliseconds(0));
}

Exit Process::wait(milliseconds timeout) {
    if (auto end = poll(timeout))
        return *end;
    if (child <= 0)
        return Exit{true, 0};
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ended = Exit{false, status};
    return Exit{true, 0};
}

bool Process::signal(int sig) const {
    return child > 0 && !ended && kill(child, sig) == 0;
}

ChildResult runInChild(const std::function<void()>& body, const std::function<void()>& meanwhile) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    if (pid > 0 && meanwhile)
        meanwhile();
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

Ran run(const std::vector<std::string>& argv, milliseconds timeout, const Environment& env) {
    TempDir logs;
    Process command;
    if (!command.start(argv, logs.path(), env, logs.path() / "out", logs.path() / "err"))
        return {{}, command.error()};
    const Exit end = command.wait(timeout);
    return {end, readText(logs.path() / "out") + readText(logs.path() / "err")};
}

} // namespace harness
