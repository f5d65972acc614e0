// The Windows installer's round trip under Wine, in a Wine prefix of the
// test's own that starts as a fresh one: silent install, what it puts where,
// its Start-menu shortcut, the program started through that shortcut in a
// real X server, and a silent uninstall that leaves nothing behind.
#include "e2e.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace fs = std::filesystem;
using harness::lines;
using harness::milliseconds;

namespace {

const milliseconds commandBound(120000); // a fresh prefix takes its time
const std::string uninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\raftlamp";
const std::string installDir = "C:\\Program Files\\raftlamp";

// Every file under `dir`, relative to it, with its contents.
std::map<std::string, harness::Bytes> filesUnder(const fs::path& dir) {
    std::map<std::string, harness::Bytes> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file() && !it->is_symlink())
            files[fs::relative(it->path(), dir).generic_string()] =
                harness::readFile(it->path()).value_or(harness::asBytes("<unreadable>"));
    return files;
}

// The same, names alone.
std::set<std::string> namesUnder(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file() && !it->is_symlink())
            names.insert(fs::relative(it->path(), dir).generic_string());
    return names;
}

// Windows' "\r\n" made "\n".
std::string plain(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

class Installer : public harness::ProgramTest {
protected:
    void SetUp() override {
        harness::ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every Wine process of the test on its display: the first one starts
        // the prefix's desktop, which windows need later.
        env = {{"WINEPREFIX", prefix.string()},
               {"WINEARCH", "win32"},
               {"WINEDEBUG", "-all"},
               // No Mono or Gecko downloads, and no menu entries in the real
               // desktop for the shortcuts the installer makes.
               {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
               {"DISPLAY", server.display()}};
        const harness::Ran boot = run({WINEBOOT_EXE, "-i"});
        ASSERT_TRUE(boot.end.exited(0)) << boot.end.describe() << "\n" << boot.out;
    }

    void TearDown() override {
        run({WINESERVER_EXE, "-k"});
        harness::ProgramTest::TearDown();
    }

    harness::Ran run(const std::vector<std::string>& argv) {
        return harness::run(argv, commandBound, env);
    }

    harness::Ran wine(std::vector<std::string> args) {
        args.insert(args.begin(), WINE_EXE);
        return run(args);
    }

    // The values under the uninstall key, or nothing when there is no key.
    std::optional<std::map<std::string, std::string>> uninstallEntry() {
        const harness::Ran query = wine({"reg", "query", uninstallKey});
        if (!query.end.exited(0))
            return {};
        std::map<std::string, std::string> values;
        for (const std::string& line : lines(plain(query.out))) {
            // "    Name    REG_SZ    Value"
            const auto type = line.find("    REG_");
            if (line.rfind("    ", 0) != 0 || type == std::string::npos)
                continue;
            const auto value = line.find("    ", type + 4);
            values[line.substr(4, type - 4)] =
                value == std::string::npos ? "" : line.substr(value + 4);
        }
        return values;
    }

    harness::TempDir root;
    const fs::path prefix = root.path() / "prefix";
    const fs::path driveC = prefix / "drive_c";
    harness::Environment env;
};

TEST_F(Installer, InstallsRunsFromTheShortcutAndUninstallsWithoutATrace) {
    const std::set<std::string> before = namesUnder(driveC);
    ASSERT_FALSE(before.empty()) << "no fresh prefix in " << prefix;

    // --- silent install ---
    const harness::Ran install = wine({SETUP_EXE, "/S"});
    ASSERT_TRUE(install.end.exited(0)) << install.end.describe() << "\n" << install.out;

    // The folder the zip ships, byte for byte, and the uninstaller.
    auto shipped = filesUnder(SHIPPED_DIR);
    ASSERT_TRUE(shipped.count("raftlamp.exe")) << "nothing shipped in " << SHIPPED_DIR;
    auto installed = filesUnder(driveC / "Program Files/raftlamp");
    EXPECT_EQ(installed.erase("uninstall.exe"), 1u);
    EXPECT_TRUE(installed == shipped) << "the installed folder differs from " << SHIPPED_DIR;

    const auto entry = uninstallEntry();
    ASSERT_TRUE(entry) << "no " << uninstallKey;
    const auto value = [&](const char* name) {
        return entry->count(name) ? entry->at(name) : "<none>";
    };
    EXPECT_EQ(value("DisplayName"), DISPLAY_NAME);
    EXPECT_EQ(value("DisplayVersion"), VERSION);
    EXPECT_EQ(value("Publisher"), PUBLISHER);
    EXPECT_EQ(value("DisplayIcon"), installDir + "\\raftlamp.exe,0");
    EXPECT_EQ(value("UninstallString"), "\"" + installDir + "\\uninstall.exe\"");

    // --- the shortcut: one, in the Start menu's programs ---
    std::vector<std::string> shortcuts;
    for (const std::string& name : namesUnder(driveC))
        if (!before.count(name) && name.size() > 4 && name.substr(name.size() - 4) == ".lnk")
            shortcuts.push_back(name);
    ASSERT_EQ(shortcuts.size(), 1u) << "shortcuts made: " << shortcuts.size();
    EXPECT_NE(shortcuts[0].find("/Start Menu/Programs/"), std::string::npos) << shortcuts[0];
    const fs::path shortcut = driveC / shortcuts[0];
    const harness::Ran read = wine({SHORTCUT_EXE, "Z:" + shortcut.string()});
    ASSERT_TRUE(read.end.exited(0)) << read.out;
    EXPECT_EQ(lines(plain(read.out)),
              (std::vector<std::string>{installDir + "\\raftlamp.exe", installDir,
                                        installDir + "\\raftlamp.exe,0", ""}));

    // --- the program, started as Explorer starts the shortcut, from elsewhere ---
    std::string why;
    const auto png = harness::readShipped("bg.png", &why);
    ASSERT_TRUE(png) << why;
    const auto picture = harness::decodePicture(*png, &why);
    ASSERT_TRUE(picture) << why;
    ASSERT_TRUE(
        Stage::start(WINE_EXE, {}, env, {SHORTCUT_EXE, "/run", "Z:" + shortcut.string()}, &why))
        << why;
    ASSERT_NE(shown(*picture), 0u);
    for (harness::Window top : x.mappedTopLevels())
        if (x.title(top) == harness::caption)
            x.close(top);
    EXPECT_EQ(app.process().wait(harness::endBound).describe(), "exit 0");

    // --- silent uninstall ---
    const harness::Ran uninstall = wine({installDir + "\\uninstall.exe", "/S"});
    ASSERT_TRUE(uninstall.end.exited(0)) << uninstall.end.describe() << "\n" << uninstall.out;
    // The uninstaller runs from a copy in the temporary folder, which it
    // leaves to the next restart to remove, as on Windows: wait for it, then
    // restart.
    run({WINESERVER_EXE, "-w"});
    const harness::Ran restart = run({WINEBOOT_EXE, "-r"});
    EXPECT_TRUE(restart.end.exited(0)) << restart.out;
    run({WINESERVER_EXE, "-w"});

    std::vector<std::string> left;
    for (const std::string& name : namesUnder(driveC))
        if (!before.count(name))
            left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(driveC / "Program Files/raftlamp"));
    EXPECT_FALSE(uninstallEntry()) << uninstallKey << " is still there";
}

} // namespace
