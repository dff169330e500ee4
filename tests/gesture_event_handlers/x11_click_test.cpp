// End to end on a real X display: the shipped desktop mouse mode's move and click events, bound
// through the handler registry, move the real pointer into a test window and click it there.
#include <cmath>
#include <cstdlib>

#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "gesture_events/frame_harness.hpp"
#include "gesture_events/gesture_events.hpp"
#include "handler_test_support.hpp"
#include "shipped_data.hpp"
#include "platform/x11.hpp"
#include "tools/config_reader.hpp"

// Last: Xlib defines macros (None, Bool, ...) that clash with the headers above.
#include <X11/Xlib.h>

namespace velquin {
namespace {

class X11ClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: no X display to click on";
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) GTEST_SKIP() << "the X display " << display << " cannot be opened";
        testing::reset_config();
        previous_ = platform::install_platform(platform::make_x11_platform("", &clock_));
        installed_ = true;
    }
    void TearDown() override {
        if (installed_) platform::install_platform(std::move(previous_));
        if (window_) XDestroyWindow(dpy_, window_);
        if (dpy_) XCloseDisplay(dpy_);
    }

    // A window over the whole screen that reports button presses and releases.
    void open_window() {
        const int screen = DefaultScreen(dpy_);
        window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, DisplayWidth(dpy_, screen),
                                      DisplayHeight(dpy_, screen), 0, 0, WhitePixel(dpy_, screen));
        XSelectInput(dpy_, window_, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XMapRaised(dpy_, window_);
        XEvent e;
        do XNextEvent(dpy_, &e);
        while (e.type != MapNotify);
        XSync(dpy_, False);
    }

    // Button events the window received, as "press 1 at x,y" lines.
    std::vector<std::string> button_events() {
        XSync(dpy_, False);
        std::vector<std::string> out;
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type != ButtonPress && e.type != ButtonRelease) continue;
            out.push_back(std::string(e.type == ButtonPress ? "press " : "release ") + std::to_string(e.xbutton.button) +
                          " at " + std::to_string(e.xbutton.x_root) + "," + std::to_string(e.xbutton.y_root));
        }
        return out;
    }

    platform::POINT pointer() {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }

    Display* dpy_ = nullptr;
    Window window_ = 0;
    FakeClock clock_;
    std::unique_ptr<platform::Platform> previous_;
    bool installed_ = false;
};

TEST_F(X11ClickTest, DesktopMouseEventsMoveAndClickTheRealPointer) {
    open_window();
    const Value config = testing::read_data_file("config.json");
    const Value events = testing::read_data_file("events.json");
    EventContext context = testing::context_with(config, clock_);
    GestureEvents event_classes(context);
    testing::RecordingView view;
    GestureEventHandlers registry([](std::optional<std::string>) {}, view.access());

    auto move = testing::map_event(event_classes, registry, events, "desktop_mouse_move");
    auto click = testing::map_event(event_classes, registry, events, "desktop_left_click");
    testing::FrameDriver mover(dynamic_cast<SimpleGestureEvent&>(*move), clock_);
    testing::FrameDriver clicker(dynamic_cast<SimpleGestureEvent&>(*click), clock_);
    mover.add();
    clicker.add();

    // The palm at camera (0.25, 0.75) of the right hand, facing the camera, then pinched.
    const testing::Hand hand(0.25, 0.25, 0.75);
    mover.frame({{"Right", "facing_camera", hand}});
    XSync(dpy_, False);
    const auto [fx, fy] = MonitorTracker().convert_xy(0.25, 0.75);
    const platform::POINT want{static_cast<int>(std::trunc(fx)), static_cast<int>(std::trunc(fy))};
    EXPECT_EQ(pointer(), want);

    clicker.frame({{"Right", "index_pinch", hand}});
    clicker.frame({{"Right", "index_pinch", hand}});
    clicker.frame({});
    const std::string at = " at " + std::to_string(want.x) + "," + std::to_string(want.y);
    EXPECT_EQ(button_events(), (std::vector<std::string>{"press 1" + at, "release 1" + at}));
}

}  // namespace
}  // namespace velquin
