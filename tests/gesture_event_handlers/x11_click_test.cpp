// End to end on a real X display: the shipped desktop mouse mode's move and click events, bound
// through the handler registry, move the real pointer into a test window and click it there.
#include <cmath>
#include <cstdlib>

#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "gesture_event_handlers/touch_input.hpp"
#include "platform/senders.hpp"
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

    // A window over the whole screen, with the focus, that reports buttons and keys.
    void open_window() {
        const int screen = DefaultScreen(dpy_);
        window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, DisplayWidth(dpy_, screen),
                                      DisplayHeight(dpy_, screen), 0, 0, WhitePixel(dpy_, screen));
        XSelectInput(dpy_, window_,
                     ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapRaised(dpy_, window_);
        XEvent e;
        do XNextEvent(dpy_, &e);
        while (e.type != MapNotify);
        XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }

    // Key events of one key the window received, as "press"/"release" words.
    std::vector<std::string> key_events(unsigned keycode) {
        XSync(dpy_, False);
        std::vector<std::string> out;
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if ((e.type == KeyPress || e.type == KeyRelease) && e.xkey.keycode == keycode)
                out.push_back(e.type == KeyPress ? "press" : "release");
        }
        return out;
    }

    bool key_down_at_server(unsigned keycode) {
        char map[32];
        XQueryKeymap(dpy_, map);
        return (map[keycode / 8] & (1 << (keycode % 8))) != 0;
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

// Walking on the spot in the shipped walking and exercise modes: the key is down at the server
// in every frame of 5 s of steady steps, the window sees one press and no release until the
// walking stops, and then the key is let go.
TEST_F(X11ClickTest, WalkingHoldsItsKeyDownWithoutAGapWhileStepsGoOn) {
    open_window();
    platform::MouseController().set_position(500, 500);
    const unsigned w = XKeysymToKeycode(dpy_, XStringToKeysym("w"));
    const Value config = testing::read_data_file("config.json");
    const Value events = testing::read_data_file("events.json");
    for (const char* name : {"extremity_walking_event", "exercise_walking"}) {
        SCOPED_TRACE(name);
        FakeClock event_clock;
        GestureEvents event_classes(testing::context_with(config, event_clock));
        testing::RecordingView view;
        GestureEventHandlers registry([](std::optional<std::string>) {}, view.access());
        auto event = testing::map_event(event_classes, registry, events, name);
        testing::FrameDriver walker(dynamic_cast<SimpleGestureEvent&>(*event), event_clock, 1.0 / 30);
        walker.add();
        key_events(w);

        // Each step: a leg lifted for 0.4 s, then both feet down for 0.1 s.
        const testing::Frame left = {{"body", "walking_left_state"}}, right = {{"body", "walking_right_state"}};
        int frames_up = 0, frames = 0;
        for (int step = 0; step < 10; ++step) {
            for (const auto& f : std::vector<testing::Frame>(12, step % 2 ? right : left) + testing::Frame{} * 3) {
                walker.frame(f);
                platform::drain_all_senders();
                ++frames;
                if (key_down_at_server(w)) ++frames_up;
            }
        }
        EXPECT_EQ(frames_up, frames);
        EXPECT_EQ(key_events(w), std::vector<std::string>{"press"});

        walker.frames({}, 45);  // 1.5 s standing still
        platform::drain_all_senders();
        EXPECT_FALSE(key_down_at_server(w));
        EXPECT_EQ(key_events(w), std::vector<std::string>{"release"});
        walker.remove();
        platform::drain_all_senders();
    }
}

// Touch in the shipped touch mode's injector: a second contact joining and leaving during a drag
// keeps the first contact's one press of the left button, moved along, until the touch ends.
TEST_F(X11ClickTest, ASecondContactJoiningAndLeavingKeepsTheDrag) {
    open_window();
    ::testing::internal::CaptureStdout();
    Touch touch;
    touch.update({{400, 300}}, false);
    touch.update({{410, 300}, {700, 600}}, true);  // the other hand pinches
    touch.update({{420, 300}, {690, 590}}, true);
    touch.update({{430, 300}}, true);  // and lets go
    touch.touchup(platform::POINT{430, 300});
    // Both hands starting together: their first frame has two points.
    touch.update({{500, 400}, {800, 600}}, false);
    touch.update({{510, 400}, {800, 600}}, true);
    touch.touchup(platform::POINT{510, 400});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(button_events(), (std::vector<std::string>{"press 1 at 400,300", "release 1 at 430,300",
                                                         "press 1 at 500,400", "release 1 at 510,400"}));
}

}  // namespace
}  // namespace velquin
