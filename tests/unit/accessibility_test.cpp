// The pure parts of finding controls through the accessibility bus: the descent to the
// deepest element, the control and container rectangles, and the address under the pointer.
#include "capture/Dispatcher.h"
#include "platform/Accessibility.h"
#include "platform/AtspiBus.h"
#include "support/MemoryDesktop.h"
#include "support/RecordingCapture.h"
#include "support/RecordingPrompts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace morvane;

namespace {

// An element tree in memory: each node's rectangle (empty: not showing) and children.
struct MemoryTree {
    using Node = int;
    std::map<int, QRect> rects;
    std::map<int, std::vector<int>> kids;
    int silentFrom = 1000; // nodes from this id on never answer

    std::optional<std::vector<int>> children(int node) {
        return node >= silentFrom ? std::nullopt : std::optional(kids[node]);
    }
    std::optional<QRect> extents(int node) {
        return node >= silentFrom ? std::nullopt : std::optional(rects[node]);
    }
};

TEST(AccessibleDescent, TakesTheFirstShowingChildHoldingThePointDownToTheDeepest) {
    MemoryTree tree;
    tree.rects = {
        {1, QRect(0, 0, 400, 300)}, {2, QRect(10, 10, 300, 50)}, {3, QRect()},
        {4, QRect(20, 20, 0, 30)},  {5, QRect(100, 20, 60, 30)}, {6, QRect(200, 20, 60, 30)}};
    // 3 hides, 4 is empty: both are passed over although the point lies where they would be.
    tree.kids = {{1, {2}}, {2, {3, 4, 5, 6}}};
    EXPECT_EQ(deepestAt(tree, 1, QPoint(120, 30)), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(deepestAt(tree, 1, QPoint(300, 200)), (std::vector<int>{1}));
    // Of two siblings of the same size, the second leads further: it is taken. Of two
    // leaves, the first.
    tree.rects[7] = QRect(100, 20, 60, 30);
    tree.rects[8] = QRect(110, 25, 10, 10);
    tree.kids[2] = {5, 7};
    tree.kids[7] = {8};
    EXPECT_EQ(deepestAt(tree, 1, QPoint(112, 27)), (std::vector<int>{1, 2, 7, 8}));
    EXPECT_EQ(deepestAt(tree, 1, QPoint(150, 40)), (std::vector<int>{1, 2, 5}));
    // An application that stops answering half-way gives no answer at all.
    tree.silentFrom = 6;
    EXPECT_EQ(deepestAt(tree, 1, QPoint(220, 30)), std::nullopt);
}

// The frame as the application gives it, the X window and its decoration margin: a frame
// relative to its window is moved by the window's origin and the margin.
struct Placement {
    QRect frame;
    QMargins decoration;
    bool relative;
    QPoint offset;
};

class AccessiblePlacing : public ::testing::TestWithParam<Placement> {};

TEST_P(AccessiblePlacing, WindowRelativeFramesAreMovedOntoTheWindow) {
    const QRect window(690, 451, 300, 160);
    const AccessiblePlacement placed = placementOf(GetParam().frame, window, GetParam().decoration);
    EXPECT_EQ(placed.relative, GetParam().relative);
    EXPECT_EQ(placed.offset, GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(
    , AccessiblePlacing,
    ::testing::Values(Placement{QRect(690, 451, 300, 160), {}, false, {}}, // on the screen
                      Placement{QRect(0, 0, 300, 160), {}, true, QPoint(690, 451)},
                      Placement{QRect(0, 0, 290, 150), QMargins(4, 3, 6, 7), true,
                                QPoint(694, 454)},
                      Placement{QRect(0, 0, 120, 80), {}, false, {}})); // another size

TEST(AccessibleToolkit, Gtk4AndLaterAreAskedForWindowRectangles) {
    EXPECT_TRUE(givesWindowRelative(QStringLiteral("GTK"), QStringLiteral("4.8.3")));
    EXPECT_TRUE(givesWindowRelative(QStringLiteral("gtk"), QStringLiteral("5.0")));
    EXPECT_FALSE(givesWindowRelative(QStringLiteral("GTK"), QStringLiteral("3.24.38")));
    EXPECT_FALSE(givesWindowRelative(QStringLiteral("Qt"), QStringLiteral("6.4.2")));
    EXPECT_FALSE(givesWindowRelative(QString(), QString()));
}

TEST(AccessibleBus, HostileNumbersAreClampedAndOnlyLocalSocketsJoined) {
    const QRect huge = clampedExtents(2147483000, 10, 2000, -5);
    EXPECT_FALSE(huge.contains(QPoint(100, 10)));
    EXPECT_TRUE(huge.isEmpty());
    EXPECT_EQ(clampedExtents(-100, 0, 4000000000LL, 30).intersected(QRect(0, 0, 100, 100)),
              QRect(0, 0, 100, 30));
    EXPECT_EQ(clampedExtents(10, 20, 30, 40), QRect(10, 20, 30, 40));

    EXPECT_TRUE(isLocalSocketAddress("unix:path=/run/user/1000/at-spi/bus_0,guid=ab"));
    EXPECT_TRUE(isLocalSocketAddress("unix:abstract=/tmp/dbus-x,guid=ab;unix:path=/tmp/b"));
    for (const char* refused :
         {"", "unixexec:path=/bin/sh,argv1=-c,argv2=id", "tcp:host=10.0.0.1,port=1",
          "unix:path=/a;unixexec:path=/bin/sh", "launchd:env=X", "autolaunch:"}) {
        EXPECT_FALSE(isLocalSocketAddress(refused)) << refused;
    }
}

AccessibleHit buttonInBox() {
    return {{{.rect = QRect(100, 100, 60, 30), .name = "Beta", .text = "t"},
             {.rect = QRect(100, 100, 60, 30), .name = "same size"},
             {.rect = QRect(90, 90, 400, 50), .name = "box"},
             {.rect = QRect(0, 0, 800, 600), .name = "frame"}}};
}

TEST(AccessibleTargetRule, ControlIsTheDeepestAndContainerTheNearestStrictlyLargerClipped) {
    const QRect window(50, 50, 300, 300);
    const auto control = accessibleTarget(buttonInBox(), CaptureMode::Control, window);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->rect, QRect(100, 100, 60, 30));
    EXPECT_EQ(control->name, QStringLiteral("Beta"));
    const auto container = accessibleTarget(buttonInBox(), CaptureMode::Container, window);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->rect, QRect(90, 90, 260, 50)); // the box, cut at the window's edge
    EXPECT_EQ(container->name, QStringLiteral("box"));
    // Nothing larger inside the window, or a control outside it: the X window stands.
    EXPECT_FALSE(accessibleTarget(buttonInBox(), CaptureMode::Container, QRect(100, 100, 60, 30)));
    EXPECT_FALSE(accessibleTarget(buttonInBox(), CaptureMode::Control, QRect(0, 0, 50, 50)));
}

TEST(WebAddressUnderPointer, EntryTextThenClipboardThenTheMessage) {
    QTemporaryDir dir;
    MemoryDesktop desktop;
    desktop.add({.rect = QRect(0, 0, 800, 600), .title = "Page title"});
    desktop.setPointer(QPoint(100, 40));
    test::RecordingHost host;
    host.folder = dir.path();
    host.mode = CaptureMode::WebPage;
    test::RecordingPrompts prompts;
    test::RecordingClipboard images;
    test::RecordingOpener opener;
    test::FixedLookup bus;
    Dispatcher dispatcher{host, desktop, prompts, images, &opener};
    dispatcher.setAccessibleLookup(&bus);
    images.copied = QStringLiteral("https://copied.example/a");

    bus.hit = AccessibleHit{{{.text = "example.org/shown", .editable = true}}};
    dispatcher.DoCapture();
    // The full address the browser tells is taken when it is the page the entry shows.
    bus.hit->chain[0].document = QStringLiteral("https://example.org/shown");
    dispatcher.DoCapture();
    // Not when it is another page's (a tab behind, a frame): the shown address stands.
    bus.hit->chain[0].document = QStringLiteral("https://other.example/shown");
    dispatcher.DoCapture();
    bus.hit->chain[0].editable = false; // a label: its text is not an address bar's
    dispatcher.DoCapture();
    images.copied = QStringLiteral("https://a.example https://b.example");
    dispatcher.DoCapture();
    // An address a window shows as its title loses its user name and password too.
    desktop.add({.rect = QRect(0, 0, 800, 600), .title = "http://user:pass@titled.example/"});
    dispatcher.DoCapture();
    EXPECT_EQ(opener.addresses,
              QStringList({"http://example.org/shown", "https://example.org/shown",
                           "http://example.org/shown", "https://copied.example/a",
                           "http://titled.example/"}));
    EXPECT_EQ(prompts.messages, QStringList{"请将鼠标悬停在网页浏览器的地址栏上"});
}

// Over a browser that keeps its address bar to itself, the message comes with a hint, once
// a run, that copying the address first works; over other windows, the message alone.
TEST(WebAddressUnderPointer, BrowserThatHidesItsAddressGetsTheCopyHintOnce) {
    QTemporaryDir dir;
    MemoryDesktop desktop;
    const WindowId chromium =
        desktop.add({.rect = QRect(0, 0, 800, 600), .title = "Page", .className = "Chromium"});
    desktop.setPointer(QPoint(100, 40));
    test::RecordingHost host;
    host.folder = dir.path();
    host.mode = CaptureMode::WebPage;
    test::RecordingPrompts prompts;
    test::RecordingClipboard images;
    Dispatcher dispatcher{host, desktop, prompts, images, nullptr};
    QList<CaptureOutcome> reported;
    dispatcher.setReport([&](const CaptureOutcome& outcome) { reported << outcome; });
    dispatcher.DoCapture();
    dispatcher.DoCapture();
    desktop.remove(chromium);
    desktop.add({.rect = QRect(0, 0, 800, 600), .title = "Page", .className = "XTerm"});
    dispatcher.DoCapture();
    EXPECT_EQ(prompts.messages.size(), 3);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].kind, CaptureOutcome::Kind::Hint);
    EXPECT_EQ(reported[0].reason, kCopyAddressHint);
}

} // namespace
