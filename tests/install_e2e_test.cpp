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

// The display starts only in the cases that run the program.
class Installed : public harness::ProgramTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(fs::path(prefix) / "bin/raftlamp"))
            << "no installed tree in " << prefix;
    }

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

    const std::string prefix = INSTALLED;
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
    EXPECT_EQ(entryValue(entry, "Exec"), prefix + "/bin/raftlamp");
    EXPECT_EQ(entryValue(entry, "Path"), prefix + "/share/raftlamp");
    EXPECT_EQ(entryValue(entry, "Icon"), "raftlamp");
    EXPECT_EQ(entryValue(entry, "Categories"), "Game;Amusement;");
    for (int size : {32, 48, 64, 128, 256}) {
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "share/icons/hicolor" / square /
                                        "apps/raftlamp.png"))
            << square;
    }
}

TEST_F(Installed, MetadataAndManualPageAreValid) {
    const Ran metadata = run({"appstreamcli", "validate", "--no-net", "--pedantic",
                              prefix + "/share/metainfo/org.glowmarchers.raftlamp.metainfo.xml"});
    EXPECT_TRUE(metadata.end.exited(0)) << metadata.end.describe() << "\n" << metadata.out;

    // What lintian runs on a manual page: every groff warning shows.
    const Ran manual = run({"sh", "-c",
                            "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 "
                            "-l -Tutf8 -Z \"$0\" >/dev/null",
                            prefix + "/share/man/man6/raftlamp.6.gz"});
    EXPECT_TRUE(manual.end.exited(0)) << manual.end.describe();
    EXPECT_EQ(manual.out, "");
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
                          "-B", out.path().string()});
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
    for (const char* needed : {"libc6", "libsdl1.2debian", "libsdl-image1.2", "libopenmpt0"}) {
        ASSERT_TRUE(depends.count(needed)) << needed;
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

    // Debian's own checks: notes are fine, warnings and errors are not.
    const Ran lintian = run({"lintian", "--fail-on", "error,warning", deb});
    EXPECT_TRUE(lintian.end.exited(0)) << lintian.end.describe() << "\n" << lintian.out;

    // The menu entry was written for /usr, where the package puts the tree.
    const fs::path unpacked = out.path() / "unpacked";
    const Ran extract = run({"dpkg-deb", "-x", deb, unpacked.string()});
    ASSERT_TRUE(extract.end.exited(0)) << extract.out;
    const std::string entry =
        harness::readText(unpacked / "usr/share/applications/raftlamp.desktop");
    EXPECT_EQ(entryValue(entry, "Exec"), "/usr/bin/raftlamp");
    EXPECT_EQ(entryValue(entry, "Path"), "/usr/share/raftlamp");
}

} // namespace
