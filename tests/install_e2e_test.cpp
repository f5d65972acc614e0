// The program as installed: the tree that cmake --install put into the
// tests' own prefix (the install_tree fixture), its launcher run from
// elsewhere under a real X server; the files for
// the desktop checked with the desktop's own validators; the Debian package
// built and read back.
#include "e2e.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using harness::lines;
using harness::Ran;
using harness::run;

namespace {

// The value of `key=` in a desktop entry's text, if set.
std::optional<std::string> entryValue(const std::string& entry, const std::string& key) {
    for (const std::string& line : lines(entry))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

// A string value of a desktop entry with its escapes undone: \s, \n, \t,
// \r and \\ (freedesktop.org Desktop Entry format, "Possible value types").
std::string entryString(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

// The command an Exec value runs, as the Desktop Entry format's "The Exec key"
// reads it: arguments split at spaces, each either plain or quoted in whole
// with \", \`, \$ and \\ escaped inside; a reserved character outside
// quotes, a ` or $ left bare inside them, an open quote or a field code other
// than %% make it invalid.
std::optional<std::vector<std::string>> execArguments(const std::string& value) {
    const std::string text = entryString(value);
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i == text.size())
                    return std::nullopt;
                if (text[i] == '"')
                    break;
                if (text[i] == '\\') {
                    if (++i == text.size() ||
                        std::string("\"`$\\").find(text[i]) == std::string::npos)
                        return std::nullopt;
                } else if (text[i] == '`' || text[i] == '$') {
                    return std::nullopt;
                }
                arg += text[i];
            }
            ++i;
            if (i < text.size() && text[i] != ' ')
                return std::nullopt;
        } else {
            for (; i < text.size() && text[i] != ' '; ++i) {
                if (reserved.find(text[i]) != std::string::npos)
                    return std::nullopt;
                arg += text[i];
            }
        }
        // Field codes: only %% (a literal %) may appear; this entry takes no files.
        std::string plain;
        for (std::size_t k = 0; k < arg.size(); ++k) {
            if (arg[k] == '%') {
                if (k + 1 == arg.size() || arg[k + 1] != '%')
                    return std::nullopt;
                ++k;
            }
            plain += arg[k];
        }
        args.push_back(plain);
    }
    return args;
}

// The display starts only in the cases that run the program.
class Installed : public harness::ProgramTest {
protected:
    void SetUp() override {
        prefix = installed();
        ASSERT_TRUE(fs::is_regular_file(fs::path(prefix) / "bin/raftlamp"))
            << "no installed tree in " << prefix;
    }

    // Where the install_tree fixtures installed the tree this case uses.
    virtual std::string installed() const { return INSTALLED; }

    // A copy of the installed tree at `relative` in the case's own directory,
    // for the cases that change it.
    fs::path copyTree(const fs::path& relative) {
        const fs::path copy = root.path() / relative;
        fs::create_directories(copy.parent_path());
        fs::copy(prefix, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return copy;
    }

    // Starts `command` in an empty working directory of its own, with
    // `bin` first on the PATH.
    void start(const std::vector<std::string>& command, const fs::path& bin) {
        std::string why;
        ASSERT_TRUE(open(&why)) << why;
        const char* path = std::getenv("PATH");
        ASSERT_TRUE(Stage::start(command.front(), {},
                                 {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}},
                                 {command.begin() + 1, command.end()}, &why))
            << why;
    }

    // The shipped picture shows exactly, and closing the window ends the
    // program with status 0.
    void expectShownThenClosed() {
        std::string why;
        const auto png = harness::readShipped("bg.png", &why);
        ASSERT_TRUE(png) << why;
        const auto picture = harness::decodePicture(*png, &why);
        ASSERT_TRUE(picture) << why;
        const auto area = harness::waitShown(x, app, *picture, harness::startBound, &why);
        ASSERT_TRUE(area) << why;
        const auto where = x.geometry(*area);
        ASSERT_TRUE(where);
        EXPECT_EQ(where->width, picture->width);
        EXPECT_EQ(where->height, picture->height);
        ASSERT_TRUE(repainted(*area, *picture)) << "not drawing";
        EXPECT_EQ(closeWindow(), "exit 0");
        EXPECT_EQ(app.output(), "");
    }

    std::string prefix; // set up: installed()
    harness::TempDir root;
};

// By name, through the PATH, the way a shell or the menu starts it.
TEST_F(Installed, RunsByNameFromAnotherDirectory) {
    start({"sh", "-c", "exec raftlamp"}, fs::path(prefix) / "bin");
    expectShownThenClosed();
}

// Nothing in the tree but the menu entry may name the place it was installed
// to: a copy elsewhere runs, and none of its files holds the old prefix.
TEST_F(Installed, RunsAfterTheTreeIsMoved) {
    const fs::path moved = copyTree("moved/elsewhere");
    for (const auto& entry : fs::recursive_directory_iterator(moved)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".desktop")
            continue;
        const auto bytes = harness::readFile(entry.path());
        ASSERT_TRUE(bytes) << entry.path();
        EXPECT_EQ(std::search(bytes->begin(), bytes->end(), prefix.begin(), prefix.end()),
                  bytes->end())
            << entry.path() << " names " << prefix;
    }
    start({(moved / "bin" / "raftlamp").string()}, "/nonexistent");
    expectShownThenClosed();
}

// On a copy, so that a launcher that named the installed tree would find the
// picture there and fail this case.
TEST_F(Installed, MissingPictureGivesTheErrorLineAndStatusOne) {
    const fs::path copy = copyTree("copy");
    ASSERT_TRUE(fs::remove(copy / "share/raftlamp/data/bg.png"));
    start({(copy / "bin" / "raftlamp").string()}, "/nonexistent");
    EXPECT_EQ(app.process().wait(harness::endBound).describe(), "exit 1");
    const std::string text = app.output();
    EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
    EXPECT_EQ(lines(text).size(), 1u) << text;
    EXPECT_FALSE(x.windowAppeared());
}

// Links to the launcher, as users make them in a folder of their own on the
// PATH: the launcher finds the tree through the whole chain. Each link is
// made in `root`/elsewhere, from a path there to its target, where
// "PREFIX" stands for the installed prefix.
struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // in order of making
    std::string run; // under elsewhere, or a name looked up in elsewhere/bin first on the PATH
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class InstalledLinks : public Installed, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(InstalledLinks, LauncherFindsItsTreeThroughTheLinks) {
    const fs::path elsewhere = root.path() / "elsewhere";
    for (const auto& [path, target] : GetParam().links) {
        std::string to = target;
        if (to.rfind("PREFIX", 0) == 0)
            to = prefix + to.substr(6);
        fs::create_directories((elsewhere / path).parent_path());
        fs::create_symlink(to, elsewhere / path);
    }
    const std::string& run = GetParam().run;
    if (run.find('/') == std::string::npos)
        start({"sh", "-c", "exec " + run}, elsewhere / "bin");
    else
        start({(elsewhere / run).string()}, "/nonexistent");
    expectShownThenClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Links, InstalledLinks,
    ::testing::Values(
        LinkCase{
            "oneLinkInAnotherFolder", {{"bin/raftlamp", "PREFIX/bin/raftlamp"}}, "bin/raftlamp"},
        LinkCase{"byNameThroughThePath", {{"bin/raftlamp", "PREFIX/bin/raftlamp"}}, "raftlamp"},
        LinkCase{"chainWithRelativeLinks",
                 {{"b/lamp", "PREFIX/bin/raftlamp"}, {"a/raftlamp", "../b/lamp"}},
                 "a/raftlamp"},
        LinkCase{"chainByNameThroughThePath",
                 {{"links/one", "PREFIX/bin/raftlamp"},
                  {"links/two", "one"},
                  {"bin/raftlamp", "../links/two"}},
                 "raftlamp"},
        LinkCase{"linkedFolder", {{"apps", "PREFIX/bin"}}, "apps/raftlamp"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// Prefixes the menu entry must quote and keep as they are.
struct OddPrefix {
    const char* name;
    const char* dir; // where the install_tree fixtures installed it
};

void PrintTo(const OddPrefix& c, std::ostream* os) {
    *os << c.name;
}

class InstalledOddPrefix : public Installed, public ::testing::WithParamInterface<OddPrefix> {
protected:
    std::string installed() const override { return GetParam().dir; }
    fs::path entry() const { return fs::path(prefix) / "share/applications/raftlamp.desktop"; }
};

TEST_P(InstalledOddPrefix, MenuEntryNamesTheLauncherAsTheFormatReadsIt) {
    const Ran validate = run({"desktop-file-validate", entry().string()});
    EXPECT_TRUE(validate.end.exited(0)) << validate.end.describe();
    EXPECT_EQ(validate.out, "") << "desktop-file-validate has a remark";
    const std::string text = harness::readText(entry());
    const auto command = execArguments(entryValue(text, "Exec").value_or(""));
    ASSERT_EQ(command, std::vector<std::string>{prefix + "/bin/raftlamp"})
        << entryValue(text, "Exec").value_or("no Exec");
    EXPECT_EQ(entryString(entryValue(text, "Path").value_or("")), prefix + "/share/raftlamp");
    // The command as read, run: the window, and status 0 on closing.
    start(*command, "/nonexistent");
    expectShownThenClosed();
}

INSTANTIATE_TEST_SUITE_P(Prefixes, InstalledOddPrefix,
                         ::testing::Values(OddPrefix{"spaceAndNonAscii", INSTALLED_ODD},
                                           // $ ` " escaped inside the quotes
                                           OddPrefix{"shellCharacters", INSTALLED_QUOTED},
                                           // % doubled
                                           OddPrefix{"fieldCodes", INSTALLED_PERCENT}),
                         [](const ::testing::TestParamInfo<OddPrefix>& info) {
                             return info.param.name;
                         });

// The way a desktop starts it: GLib's launcher reads the entry and starts
// the command, then leaves it running. Not from a prefix with a %: GLib
// 2.74 looks for the program before it turns %% back into % (and a lone %
// is no field code), so it refuses any entry whose program's path holds one.
class LaunchedThroughGio : public InstalledOddPrefix {};

TEST_P(LaunchedThroughGio, MenuEntryStartsTheProgram) {
    std::string why;
    ASSERT_TRUE(open(&why)) << why;
    harness::TempDir logs;
    harness::Process gio;
    ASSERT_TRUE(gio.start({"gio", "launch", entry().string()}, logs.path(),
                          {{"DISPLAY", server.display()}}, logs.path() / "out",
                          logs.path() / "out"))
        << gio.error();
    EXPECT_EQ(gio.wait(std::chrono::seconds(60)).describe(), "exit 0")
        << harness::readText(logs.path() / "out");
    const auto png = harness::readShipped("bg.png", &why);
    ASSERT_TRUE(png) << why;
    const auto picture = harness::decodePicture(*png, &why);
    ASSERT_TRUE(picture) << why;
    ASSERT_TRUE(harness::waitShown(x, *picture, harness::startBound, &why)) << why;
    x.close(x.mappedTopLevels().at(0));
    EXPECT_TRUE(harness::waitUntil([&] { return x.mappedTopLevels().empty(); }, harness::endBound))
        << "the window stayed after closing";
}

INSTANTIATE_TEST_SUITE_P(Prefixes, LaunchedThroughGio,
                         ::testing::Values(OddPrefix{"spaceAndNonAscii", INSTALLED_ODD},
                                           OddPrefix{"shellCharacters", INSTALLED_QUOTED}),
                         [](const ::testing::TestParamInfo<OddPrefix>& info) {
                             return info.param.name;
                         });

// The quoting itself, for launchers no install can put there: a backslash,
// which cmake --install reads as a folder separator, and control characters.
struct ExecCase {
    const char* name;
    std::string launcher;
};

void PrintTo(const ExecCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuEntryExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(MenuEntryExec, ReadsBackAsTheLauncherOnOneLine) {
    harness::TempDir dir;
    const fs::path script =
        dir.write("exec.cmake", harness::asBytes("include(\"" SOURCE_DIR
                                                 "/packaging/linux/desktop-escape.cmake\")\n"
                                                 "raftlamp_desktop_exec(value \"${launcher}\")\n"
                                                 "file(WRITE \"${out}\" \"${value}\")\n"));
    ASSERT_FALSE(script.empty());
    const fs::path out = dir.path() / "exec";
    const Ran cmake = run({CMAKE_COMMAND, "-Dlauncher=" + GetParam().launcher,
                           "-Dout=" + out.string(), "-P", script.string()});
    ASSERT_TRUE(cmake.end.exited(0)) << cmake.end.describe() << "\n" << cmake.out;
    const std::string value = harness::readText(out);
    EXPECT_EQ(value.find_first_of("\n\r"), std::string::npos) << value;
    EXPECT_EQ(execArguments(value), std::vector<std::string>{GetParam().launcher}) << value;
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, MenuEntryExec,
    ::testing::Values(ExecCase{"plain", "/usr/local/bin/raftlamp"},
                      ExecCase{"everythingEscaped",
                               "/opt/$HOME's %f 100%% `id` \"q\" a\\b\\n\\\\/bin/raftlamp"},
                      ExecCase{"controlCharacters", "/opt/new\nline\ttab\rreturn/bin/raftlamp"}),
    [](const ::testing::TestParamInfo<ExecCase>& info) { return info.param.name; });

// The program and its library are private, found through the program's own
// RPATH: no LD_LIBRARY_PATH, and no trace of the build tree.
TEST_F(Installed, ProgramFindsItsLibraryBesideItself) {
    const fs::path program = fs::path(prefix) / "libexec/raftlamp/raftlamp";
    ASSERT_TRUE(fs::exists(fs::path(prefix) / "libexec/raftlamp/libraftsound.so"));
    const Ran dynamic = run({"readelf", "-d", program.string()});
    ASSERT_TRUE(dynamic.end.exited(0)) << dynamic.out;
    std::vector<std::string> paths;
    for (const std::string& line : lines(dynamic.out))
        if (line.find("(RUNPATH)") != std::string::npos ||
            line.find("(RPATH)") != std::string::npos)
            paths.push_back(line.substr(line.find('[')));
    EXPECT_EQ(paths, std::vector<std::string>{"[$ORIGIN]"});
    EXPECT_NE(dynamic.out.find("[libraftsound.so]"), std::string::npos) << dynamic.out;
}

TEST_F(Installed, DesktopEntryIsValidAndPointsIntoThePrefix) {
    const fs::path file = fs::path(prefix) / "share/applications/raftlamp.desktop";
    const Ran validate = run({"desktop-file-validate", file.string()});
    EXPECT_TRUE(validate.end.exited(0)) << validate.end.describe();
    EXPECT_EQ(validate.out, "") << "desktop-file-validate has a remark";

    const std::string entry = harness::readText(file);
    EXPECT_EQ(execArguments(entryValue(entry, "Exec").value_or("")),
              std::vector<std::string>{prefix + "/bin/raftlamp"});
    EXPECT_EQ(entryString(entryValue(entry, "Path").value_or("")), prefix + "/share/raftlamp");
    EXPECT_EQ(entryValue(entry, "Icon"), "raftlamp");
    EXPECT_EQ(entryValue(entry, "Categories"), "Game;Amusement;");
    for (int size : {32, 48, 64, 128, 256}) {
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "share/icons/hicolor" / square /
                                        "apps/raftlamp.png"))
            << square;
    }
}

// What appstreamcli fails a validation on (its warnings and errors), but
// for the homepage that AppStream 1.0 asks for and the project does not
// have: its one line is left out.
std::vector<std::string> appstreamFaults(const Ran& validated) {
    std::vector<std::string> faults;
    for (const std::string& line : lines(validated.out))
        if ((line.rfind("W: ", 0) == 0 || line.rfind("E: ", 0) == 0) &&
            line.find(":~: url-homepage-missing") == std::string::npos)
            faults.push_back(line);
    if (!validated.end.exited(0) && !(validated.end.exited(3) && faults.empty()))
        faults.push_back(validated.end.describe() + "\n" + validated.out);
    return faults;
}

TEST_F(Installed, MetadataAndManualPageAreValid) {
    const Ran metadata = run({"appstreamcli", "validate", "--no-net", "--pedantic",
                              prefix + "/share/metainfo/org.glowmarchers.raftlamp.metainfo.xml"});
    EXPECT_EQ(appstreamFaults(metadata), std::vector<std::string>{}) << metadata.out;

    // What lintian runs on a manual page: every groff warning shows.
    const Ran manual = run({"sh", "-c",
                            "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 "
                            "-l -Tutf8 -Z \"$0\" >/dev/null",
                            prefix + "/share/man/man6/raftlamp.6.gz"});
    EXPECT_TRUE(manual.end.exited(0)) << manual.end.describe();
    EXPECT_EQ(manual.out, "");
}

// The project's one version and its licence, as each installed file says them.
TEST_F(Installed, EveryFileHasTheVersionAndTheLicence) {
    const std::string version = RAFTLAMP_VERSION;
    const std::string metadata =
        harness::readText(prefix + "/share/metainfo/org.glowmarchers.raftlamp.metainfo.xml");
    EXPECT_NE(metadata.find("<release version=\"" + version + "\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("<project_license>Zlib</project_license>"), std::string::npos);

    const Ran manual = run({"gzip", "-dc", prefix + "/share/man/man6/raftlamp.6.gz"});
    ASSERT_TRUE(manual.end.exited(0)) << manual.out;
    // .TH RAFTLAMP 6 date "raftlamp <version>" "Games"
    const std::string header = lines(manual.out).at(0);
    EXPECT_EQ(header.rfind(".TH RAFTLAMP 6 ", 0), 0u) << header;
    EXPECT_NE(header.find(" \"raftlamp " + version + "\" "), std::string::npos) << header;
    const Ran changes = run({"gzip", "-dc", prefix + "/share/doc/raftlamp/changelog.gz"});
    ASSERT_TRUE(changes.end.exited(0)) << changes.out;
    EXPECT_EQ(lines(changes.out).at(0).rfind("raftlamp (" + version + ") ", 0), 0u)
        << lines(changes.out).at(0);

    // The licence's text in Debian's form: each line indented, empty ones ".".
    const std::string copyright = harness::readText(prefix + "/share/doc/raftlamp/copyright");
    EXPECT_NE(copyright.find("\nLicense: Zlib\n"), std::string::npos) << copyright;
    std::string text;
    for (const std::string& line : lines(harness::readText(SOURCE_DIR "/LICENSE")))
        if (line.rfind("Copyright", 0) != 0)
            text += line.empty() ? " .\n" : " " + line + "\n";
    text.erase(0, text.find_first_not_of(" .\n"));
    EXPECT_NE(copyright.find(text), std::string::npos) << "LICENSE is not in " << copyright;
}

// The fields of a .deb's control file.
std::string field(const std::string& deb, const char* name) {
    const Ran read = run({"dpkg-deb", "-f", deb, name});
    EXPECT_TRUE(read.end.exited(0)) << read.out;
    return read.out.substr(0, read.out.find('\n'));
}

TEST(Package, DebHoldsTheInstalledTreeAndNamesItsLibraries) {
    harness::TempDir out;
    const Ran pack = run({CPACK_COMMAND, "-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake",
                          "-B", out.path().string()},
                         harness::packBound);
    ASSERT_TRUE(pack.end.exited(0)) << pack.end.describe() << "\n" << pack.out;
    const std::string deb = (out.path() / ("raftlamp_" RAFTLAMP_VERSION "_amd64.deb")).string();
    ASSERT_TRUE(fs::exists(deb)) << pack.out;

    EXPECT_EQ(field(deb, "Package"), "raftlamp");
    EXPECT_EQ(field(deb, "Version"), RAFTLAMP_VERSION);
    EXPECT_EQ(field(deb, "Architecture"), "amd64");
    // From dpkg-shlibdeps: the libraries the binaries need, with the least
    // version that has what they use.
    std::map<std::string, std::string> depends; // package, its whole item
    std::istringstream list(field(deb, "Depends"));
    for (std::string item; std::getline(list, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        depends[item.substr(0, item.find(' '))] = item;
    }
    // The packages that hold the libraries, under this release's names
    // (libopenmpt0 on Debian 12, libopenmpt0t64 on 13); libcubeb's too,
    // which the sound library loads at run time.
    for (const char* library : {"libc.so.6", "libSDL-1.2.so.0", "libSDL_image-1.2.so.0",
                                "libopenmpt.so.0", "libcubeb.so.0"}) {
        const Ran owner = run({"dpkg-query", "-S", std::string("*/") + library});
        ASSERT_TRUE(owner.end.exited(0)) << library << ": " << owner.out;
        const std::string needed = owner.out.substr(0, owner.out.find(':'));
        ASSERT_TRUE(depends.count(needed)) << needed << " for " << library;
        EXPECT_NE(depends[needed].find(" (>= "), std::string::npos) << depends[needed];
    }
    EXPECT_FALSE(depends.count("raftlamp"));

    // Every file of the tree, with executables marked so, and nothing else.
    const Ran contents = run({"dpkg-deb", "-c", deb});
    ASSERT_TRUE(contents.end.exited(0)) << contents.out;
    std::vector<std::string> files;
    for (const std::string& line : lines(contents.out)) {
        if (line.empty() || line[0] == 'd')
            continue;
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        files.push_back(mode + " " + path);
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find(' ')) < b.substr(b.find(' '));
    });
    const std::vector<std::string> expected{
        "-rwxr-xr-x ./usr/bin/raftlamp",
        "-rw-r--r-- ./usr/libexec/raftlamp/libraftsound.so",
        "-rwxr-xr-x ./usr/libexec/raftlamp/raftlamp",
        "-rw-r--r-- ./usr/share/applications/raftlamp.desktop",
        "-rw-r--r-- ./usr/share/doc/raftlamp/changelog.gz",
        "-rw-r--r-- ./usr/share/doc/raftlamp/copyright",
        "-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/raftlamp.png",
        "-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/raftlamp.png",
        "-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/raftlamp.png",
        "-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/raftlamp.png",
        "-rw-r--r-- ./usr/share/icons/hicolor/64x64/apps/raftlamp.png",
        "-rw-r--r-- ./usr/share/man/man6/raftlamp.6.gz",
        "-rw-r--r-- ./usr/share/metainfo/org.glowmarchers.raftlamp.metainfo.xml",
        "-rw-r--r-- ./usr/share/raftlamp/data/bg.png",
        "-rw-r--r-- ./usr/share/raftlamp/data/coppermoth.xm",
    };
    EXPECT_EQ(files, expected);

    // Debian's own checks: notes are fine, warnings and errors are not. The
    // metadata's, which lintian fails on the missing homepage alone, are
    // made below with that one left out.
    const Ran lintian = run({"lintian", "--fail-on", "error,warning", deb});
    std::vector<std::string> faults;
    for (const std::string& line : lines(lintian.out))
        if ((line.rfind("W: ", 0) == 0 || line.rfind("E: ", 0) == 0) &&
            line.find(": appstream-metadata-validation-failed ") == std::string::npos)
            faults.push_back(line);
    EXPECT_EQ(faults, std::vector<std::string>{}) << lintian.out;
    EXPECT_TRUE(lintian.end.exited(0) || (lintian.end.exited(2) && faults.empty()))
        << lintian.end.describe() << "\n"
        << lintian.out;

    // The menu entry was written for /usr, where the package puts the tree.
    const fs::path unpacked = out.path() / "unpacked";
    const Ran extract = run({"dpkg-deb", "-x", deb, unpacked.string()});
    ASSERT_TRUE(extract.end.exited(0)) << extract.out;
    const Ran metadata = run({"appstreamcli", "validate-tree", "--no-net", unpacked.string()});
    EXPECT_EQ(appstreamFaults(metadata), std::vector<std::string>{}) << metadata.out;
    const std::string entry =
        harness::readText(unpacked / "usr/share/applications/raftlamp.desktop");
    EXPECT_EQ(execArguments(entryValue(entry, "Exec").value_or("")),
              std::vector<std::string>{"/usr/bin/raftlamp"});
    EXPECT_EQ(entryString(entryValue(entry, "Path").value_or("")), "/usr/share/raftlamp");
}

} // namespace
