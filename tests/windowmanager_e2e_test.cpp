// The real program under a real window manager (Debian's openbox) in Xvfb:
// framed, its client area is the picture; the manager's close ends it; and
// what the manager does to a window (iconify, restore, move, another window
// over it) leaves the picture as it was.
#include "e2e.h"
#include "x/windowmanager.h"

#include <cstdio>
#include <gtest/gtest.h>

using harness::milliseconds;
using harness::Window;

namespace {

const milliseconds settle(10000);

std::string hex(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

class Managed : public harness::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string why;
        const auto png = harness::readShipped("bg.png", &why);
        ASSERT_TRUE(png) << why;
        picture = decode(*png);
        ASSERT_TRUE(manager.start(server.display())) << manager.error();
        ASSERT_EQ(x.windowManager(), "Openbox");
        start({{"data/bg.png", *png}});
        ASSERT_TRUE(harness::waitUntil(
            [&] {
                for (Window w : x.clients())
                    if (x.title(w) == harness::caption)
                        client = w;
                return client != 0 || !app.process().running();
            },
            harness::startBound))
            << "no managed window titled " << harness::caption;
        ASSERT_NE(client, 0u) << "the program ended: "
                              << app.process().wait(milliseconds(0)).describe();
        EXPECT_TRUE(pictureShown(harness::startBound)) << last;
    }

    void TearDown() override {
        ProgramTest::TearDown();
        if (HasFailure())
            std::printf("--- openbox ---\n%s", manager.log().c_str());
    }

    // Polls until the client's area shows the picture, exactly.
    bool pictureShown(milliseconds timeout) {
        return harness::waitUntil(
            [&] {
                const auto seen = x.capture(x.drawingArea(client));
                x.takeErrors();
                last = seen ? harness::difference(picture, *seen) : "window unreadable";
                return last.empty();
            },
            timeout);
    }

    // The manager's own close, as from its title bar or a taskbar.
    void closeByManager() {
        ASSERT_TRUE(manager.wmctrl({"-i", "-c", hex(client)}));
        EXPECT_EQ(app.process().wait(harness::endBound).describe(), "exit 0");
        EXPECT_EQ(output(), "");
    }

    harness::Pixels picture;
    harness::WindowManager manager;
    Window client = 0;
    std::string last;
};

TEST_F(Managed, FramedItsClientAreaIsThePictureAndTheManagersCloseEndsIt) {
    // In a frame of the manager's, larger than the picture by its borders.
    Window frame = client;
    while (x.parent(frame) != x.root() && x.parent(frame) != 0)
        frame = x.parent(frame);
    ASSERT_NE(frame, client) << "not reparented into a frame";
    const auto outer = x.geometry(frame);
    const auto inner = x.geometry(x.drawingArea(client));
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(inner->width, picture.width);
    EXPECT_EQ(inner->height, picture.height);
    EXPECT_GT(outer->height, picture.height) << "no title bar";
    closeByManager();
}

TEST_F(Managed, ThePictureComesBackAfterIconifyMoveAndAnotherWindowOverIt) {
    // Iconified, it shows nowhere; restored, it shows the picture again.
    x.iconify(client);
    EXPECT_TRUE(harness::waitUntil([&] { return !x.shown(client); }, settle)) << "not iconified";
    ASSERT_TRUE(manager.wmctrl({"-i", "-a", hex(client)}));
    EXPECT_TRUE(harness::waitUntil([&] { return x.shown(client); }, settle)) << "not restored";
    EXPECT_TRUE(pictureShown(settle)) << "after restore: " << last;

    // Moved by the manager.
    const auto before = x.onScreen(client);
    ASSERT_TRUE(before);
    const int toX = before->x + 150, toY = before->y + 100;
    ASSERT_TRUE(
        manager.wmctrl({"-i", "-r", hex(client), "-e",
                        "0," + std::to_string(toX) + "," + std::to_string(toY) + ",-1,-1"}));
    EXPECT_TRUE(harness::waitUntil(
        [&] {
            const auto now = x.onScreen(client);
            return now && (now->x != before->x || now->y != before->y);
        },
        settle))
        << "not moved";
    EXPECT_TRUE(pictureShown(settle)) << "after the move: " << last;

    // Another window over the whole picture, then gone.
    const auto area = x.onScreen(x.drawingArea(client));
    ASSERT_TRUE(area);
    const Window cover = x.createWindow(0, 0, area->width, area->height, 255, 0, 255);
    ASSERT_TRUE(manager.wmctrl(
        {"-i", "-r", hex(cover), "-e",
         "0," + std::to_string(area->x) + "," + std::to_string(area->y) + ",-1,-1"}));
    const auto middle = [&] {
        return x.capture(x.root(), area->x + area->width / 2, area->y + area->height / 2, 1, 1);
    };
    EXPECT_TRUE(harness::waitUntil(
        [&] {
            const auto seen = middle();
            return seen && seen->rgb == std::vector<std::uint8_t>{255, 0, 255};
        },
        settle))
        << "the other window is not over the picture";
    x.destroyWindow(cover);
    EXPECT_TRUE(pictureShown(settle)) << "after the other window went: " << last;

    closeByManager();
}

} // namespace
