// The shipped Windows program seen from inside Windows (run under Wine): the
// version Explorer's Properties shows for each binary, and the message box
// that reports a failure when no one reads standard output.
#include "failure.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Paths as a Windows program under Wine sees the build tree, whose root is
// drive Z:.
const std::string shipped = "Z:" SHIPPED_DIR;
const std::string picture = "Z:" DATA_DIR "/bg.png";

// --- version resources ---

struct Versioned {
    const char* file;
    const char* description;
};

void PrintTo(const Versioned& v, std::ostream* os) {
    *os << v.file;
}

class VersionResource : public ::testing::TestWithParam<Versioned> {
protected:
    void SetUp() override {
        const std::string path = shipped + "/" + GetParam().file;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << path << " has no version resource";
        info.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    }

    // A string of the first translation the resource lists, as Explorer reads it.
    std::string value(const char* name) {
        struct Translation {
            WORD language, codePage;
        }* translation = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translation), &length) ||
            length < sizeof(Translation))
            return "<no translation>";
        char key[128];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                      translation->codePage, name);
        char* text = nullptr;
        if (!VerQueryValueA(info.data(), key, reinterpret_cast<void**>(&text), &length))
            return "<missing>";
        return text;
    }

    std::vector<char> info;
};

TEST_P(VersionResource, SaysWhatAndWhichVersion) {
    EXPECT_EQ(value("FileDescription"), GetParam().description);
    EXPECT_EQ(value("ProductName"), DISPLAY_NAME);
    EXPECT_EQ(value("FileVersion"), VERSION);
    EXPECT_EQ(value("ProductVersion"), VERSION);
    EXPECT_EQ(value("LegalCopyright"), COPYRIGHT);
    EXPECT_EQ(value("CompanyName"), PUBLISHER);
    EXPECT_EQ(value("OriginalFilename"), GetParam().file);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xffff, fixed->dwFileVersionLS >> 16,
                  fixed->dwFileVersionLS & 0xffff);
    EXPECT_EQ(std::string(numbers), VERSION_QUAD);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, VersionResource,
    ::testing::Values(Versioned{"raftlamp.exe", "Raftlamp, a lantern at night with a tracker song"},
                      Versioned{"raftsound.dll", "Raftlamp's sound library"}));

// --- failures in a message box ---

// A working folder of the program's own, removed with what it holds.
class Scratch {
public:
    Scratch() {
        static int count = 0;
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir = std::string(temp) + "raftlamp-box-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++count);
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    ~Scratch() {
        for (const std::string& file : files)
            DeleteFileA(file.c_str());
        RemoveDirectoryA((dir + "\\data").c_str());
        RemoveDirectoryA(dir.c_str());
    }
    bool withPicture() {
        CreateDirectoryA((dir + "\\data").c_str(), nullptr);
        files.push_back(dir + "\\data\\bg.png");
        return CopyFileA(picture.c_str(), files.back().c_str(), FALSE) != 0;
    }
    std::string file(const char* name) {
        files.push_back(dir + "\\" + name);
        return files.back();
    }
    const std::string& path() const { return dir; }

private:
    std::string dir;
    std::vector<std::string> files;
};

// What the program's standard output is, as its parent hands it over.
enum class Output { None, Nul, Console, Pipe, File };

// The program's message boxes: visible dialogs of its process with the caption.
struct BoxSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Who owns a window, its class and its title.
struct WindowFacts {
    DWORD owner = 0;
    char className[64] = "";
    char title[256] = "";
};

WindowFacts factsOf(HWND window) {
    WindowFacts facts;
    GetWindowThreadProcessId(window, &facts.owner);
    GetClassNameA(window, facts.className, sizeof facts.className);
    GetWindowTextA(window, facts.title, sizeof facts.title);
    return facts;
}

BOOL CALLBACK collectBox(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    const WindowFacts facts = factsOf(window);
    if (facts.owner == search->pid && IsWindowVisible(window) &&
        std::strcmp(facts.className, "#32770") == 0 && std::strcmp(facts.title, windowCaption) == 0)
        search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK describeShown(HWND window, LPARAM param) {
    if (!IsWindowVisible(window))
        return TRUE;
    const WindowFacts facts = factsOf(window);
    *reinterpret_cast<std::string*>(param) += std::string("[") + facts.className + " \"" +
                                              facts.title + "\" of process " +
                                              std::to_string(facts.owner) + "] ";
    return TRUE;
}

// Every visible top-level window, for telling what a program that did not
// end was waiting on.
std::string shownWindows() {
    std::string all;
    EnumWindows(describeShown, reinterpret_cast<LPARAM>(&all));
    return all.empty() ? "none" : all;
}

std::vector<HWND> boxesOf(DWORD pid) {
    BoxSearch search{pid, {}};
    EnumWindows(collectBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Scenario {
    const char* name;
    bool picture;                    // data/bg.png in the working folder
    const char* videoDriver;         // SDL_VIDEODRIVER, or null
    std::vector<const char*> starts; // how each line printed begins
};

struct BoxCase {
    Scenario scenario;
    Output output;
    const char* outputName;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.scenario.name << " with standard output " << c.outputName;
}

// A console of this process's own, to hand over as a program's output, made
// once and kept: under Wine, freeing a console made this way ends the process.
// Our own output stays where it was.
bool haveConsole() {
    static const bool made = [] {
        const HANDLE keep = GetStdHandle(STD_OUTPUT_HANDLE);
        FreeConsole();
        const bool ok = AllocConsole() != 0;
        SetStdHandle(STD_OUTPUT_HANDLE, keep);
        return ok;
    }();
    return made;
}

// One start of the shipped program, ended and let go when the object goes.
class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 99);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        if (pipeRead)
            CloseHandle(pipeRead);
    }

    // Starts it in `work` with `output` as its standard output and error and
    // no standard input: for None, as Explorer starts it.
    void start(Scratch& work, const Scenario& scenario, Output output) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = nullptr;
        switch (output) {
        case Output::None:
            break;
        case Output::Nul:
            out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
            break;
        case Output::Console:
            ASSERT_TRUE(haveConsole());
            out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
            break;
        case Output::Pipe:
            ASSERT_TRUE(CreatePipe(&pipeRead, &out, &inherit, 1 << 16));
            SetHandleInformation(pipeRead, HANDLE_FLAG_INHERIT, 0);
            break;
        case Output::File:
            file = work.file("stdout.txt");
            out = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              0, nullptr);
            break;
        }
        if (output != Output::None) {
            ASSERT_NE(out, INVALID_HANDLE_VALUE) << "cannot open the output, " << GetLastError();
        }

        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::string command = "\"" + shipped + "/raftlamp.exe\"";
        SetEnvironmentVariableA("SDL_VIDEODRIVER", scenario.videoDriver);
        const BOOL ok = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                       work.path().c_str(), &startup, &process);
        const DWORD error = GetLastError();
        SetEnvironmentVariableA("SDL_VIDEODRIVER", nullptr);
        if (out)
            CloseHandle(out);
        ASSERT_TRUE(ok) << "cannot start " << command << ", " << error;
    }

    // Until the program ends, each box it shows is read and dismissed.
    // Returns the exit code, or -1 when it outlived a minute against a hang,
    // with the windows then on the screen printed.
    long dismissBoxesUntilEnd(std::vector<std::string>& texts) {
        if (!process.hProcess)
            return -1;
        std::vector<HWND> dismissed;
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (GetTickCount64() < deadline) {
            if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
                DWORD code = 0;
                GetExitCodeProcess(process.hProcess, &code);
                return static_cast<long>(code);
            }
            for (HWND box : boxesOf(process.dwProcessId)) {
                if (std::find(dismissed.begin(), dismissed.end(), box) != dismissed.end())
                    continue;
                char text[2048] = "";
                // A message box's text is its static control 0xFFFF.
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                texts.push_back(text);
                dismissed.push_back(box);
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            }
        }
        std::printf("still running after 60 s; windows shown: %s\n", shownWindows().c_str());
        std::fflush(stdout);
        return -1;
    }

    // What the program printed, for Pipe and File, with Windows' line ends.
    std::string printed() {
        std::string text;
        char buffer[4096];
        if (pipeRead) {
            DWORD got = 0;
            while (ReadFile(pipeRead, buffer, sizeof buffer, &got, nullptr) && got)
                text.append(buffer, got);
        } else if (FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "rb")) {
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                text.append(buffer, got);
            std::fclose(f);
        }
        return text;
    }

private:
    PROCESS_INFORMATION process{};
    HANDLE pipeRead = nullptr;
    std::string file;
};

// The lines the program prints for `scenario` into a pipe, where they are
// read: what the boxes must say.
std::vector<std::string> referenceLines(const Scenario& scenario) {
    Scratch work;
    if (scenario.picture) {
        EXPECT_TRUE(work.withPicture());
    }
    ProgramRun run;
    run.start(work, scenario, Output::Pipe);
    std::vector<std::string> boxes;
    EXPECT_EQ(run.dismissBoxesUntilEnd(boxes), 1);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    std::vector<std::string> result;
    const std::string text = run.printed();
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        result.push_back(text.substr(from, end - from));
    EXPECT_EQ(from, text.size()) << "not whole lines: " << text;
    return result;
}

class FailureBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FailureBox, OneBoxPerLineOnlyWhenNoOneReadsTheOutput) {
    const BoxCase& c = GetParam();
    const std::vector<std::string> lines = referenceLines(c.scenario);
    ASSERT_EQ(lines.size(), c.scenario.starts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind(c.scenario.starts[i], 0), 0u) << lines[i];
    }

    Scratch work;
    if (c.scenario.picture) {
        ASSERT_TRUE(work.withPicture());
    }
    ProgramRun run;
    run.start(work, c.scenario, c.output);
    std::vector<std::string> boxes;
    EXPECT_EQ(run.dismissBoxesUntilEnd(boxes), 1);
    const bool read =
        c.output == Output::Console || c.output == Output::Pipe || c.output == Output::File;
    if (read) {
        EXPECT_EQ(boxes, std::vector<std::string>{});
    } else {
        EXPECT_EQ(boxes, lines);
    }
    if (c.output == Output::Pipe || c.output == Output::File) {
        std::string expected;
        for (const std::string& line : lines)
            expected += line + "\r\n";
        EXPECT_EQ(run.printed(), expected);
    }
}

const Scenario noPicture{"noPicture", false, nullptr, {"Error: "}};
const Scenario noVideo{"noVideo", true, "nonexistent", {"Failed to init SDL: ", "Unable to set "}};

INSTANTIATE_TEST_SUITE_P(Outputs, FailureBox,
                         ::testing::Values(BoxCase{noPicture, Output::None, "none"},
                                           BoxCase{noPicture, Output::Nul, "NUL"},
                                           BoxCase{noPicture, Output::Console, "a console"},
                                           BoxCase{noPicture, Output::Pipe, "a pipe"},
                                           BoxCase{noPicture, Output::File, "a file"},
                                           BoxCase{noVideo, Output::None, "none"},
                                           BoxCase{noVideo, Output::Nul, "NUL"},
                                           BoxCase{noVideo, Output::Console, "a console"},
                                           BoxCase{noVideo, Output::Pipe, "a pipe"}),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                             std::string name = std::string(info.param.scenario.name) + "_";
                             for (const char* p = info.param.outputName; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace
