// The x11 back end against a real X server (test.sh runs an Xvfb). Skips without a display.
#include "platform/x11.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/input_layers.hpp"
#include "wait_until.hpp"

// Last: Xlib's macros (None, Bool, True ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velquin::platform {
namespace {

using namespace std::chrono_literals;

// Each test has an X connection of its own beside the back end's, so the checks see what the
// server tells another client. The fake clock lets the layers' pauses pass without sleeping.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // A skip here keeps the test body from running, but TearDown still runs, which is why it
        // checks the window and the display before using them.
        if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: no X display to test the x11 back end on";
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) GTEST_SKIP() << "the X display " << display << " cannot be opened";
        platform_ = make_x11_platform("", &clock_);
        ScanCodeInput::set_fail_safe(true);
    }
    void TearDown() override {
        // The back end goes first, and the window before the connection it was made on.
        platform_.reset();
        if (window_) XDestroyWindow(dpy_, window_);
        if (dpy_) XCloseDisplay(dpy_);
    }

    // Asks the server itself, in pixels of the root window. These differ from the platform's own
    // coordinates as soon as the primary monitor is not at the root's origin.
    POINT query_pointer() {
        Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &r, &c, &rx, &ry, &wx, &wy, &mask);
        return POINT{rx, ry};
    }

    // A mapped, focused window that receives keys and buttons, away from the top-left corner
    // where other windows usually open.
    static constexpr int kLeft = 1400, kTop = 600;
    void open_window(const char* title) {
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), kLeft, kTop, 400, 300, 0, 0, 0);
        XSizeHints hints{};
        // Asks a window manager to leave the window where it was put: the tests work out event
        // positions from kLeft and kTop.
        hints.flags = PPosition;
        hints.x = kLeft;
        hints.y = kTop;
        XSetWMNormalHints(dpy_, window_, &hints);
        // StructureNotifyMask brings the MapNotify that the loop below waits for; without it the
        // loop would not end.
        XSelectInput(dpy_, window_, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                        PointerMotionMask | StructureNotifyMask);
        XStoreName(dpy_, window_, title);
        XMapRaised(dpy_, window_);
        for (XEvent e;;) {
            XNextEvent(dpy_, &e);
            if (e.type == MapNotify) break;
        }
        // Only after MapNotify: the server answers a focus request for a window that is not
        // viewable with an error.
        XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }

    // The next event of one of the given types that has reached this client, skipping others.
    std::optional<XEvent> pending_event(std::initializer_list<int> types) {
        // XPending does not block, so an empty queue ends the loop. Events of other types are
        // taken off the queue for good, so a test has to ask for events in the order they come:
        // waiting for a press throws away the releases before it.
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            for (int t : types)
                if (e.type == t) return e;
        }
        return std::nullopt;
    }
    // The next event of one of the given types, waiting for it.
    std::optional<XEvent> next_event(std::initializer_list<int> types) {
        // Stays empty if the wait runs out, so callers check the result before they read the
        // event.
        std::optional<XEvent> e;
        testing::wait_until([&] { return (e = pending_event(types)).has_value(); });
        return e;
    }
    // Every event of the given types that the input sent so far made: the back end syncs with the
    // server as it sends, so once this client has synced too they have all reached it.
    std::vector<XEvent> events_so_far(std::initializer_list<int> types) {
        XSync(dpy_, False);
        std::vector<XEvent> out;
        while (auto e = pending_event(types)) out.push_back(*e);
        return out;
    }

    // Turns a key event into the text it types, with the modifiers recorded in the event applied:
    // the "a" key with Shift gives "A". The text is Latin-1, and keys such as Shift give an empty
    // string. The event is copied because XLookupString takes a pointer that is not const.
    std::string typed(const XEvent& e) {
        XKeyEvent k = e.xkey;
        char buf[16] = {};
        const int n = XLookupString(&k, buf, sizeof buf, nullptr, nullptr);
        return std::string(buf, n);
    }

    // Declared before platform_, which is given a pointer to it, so the clock is destroyed after
    // the platform.
    FakeClock clock_;
    Display* dpy_ = nullptr;
    Window window_ = 0;
    std::unique_ptr<Platform> platform_;
};

TEST_F(X11Test, EveryKindOfMoveReachesThePointer) {
    MouseController mouse(*platform_);
    // Fractions of a pixel are cut off, not rounded: 300.9 becomes 300.
    mouse.set_position(300.9, 200.2);
    EXPECT_EQ(query_pointer(), (POINT{300, 200}));
    mouse.move(-50, 25);
    EXPECT_EQ(query_pointer(), (POINT{250, 225}));
    MOUSEINPUT rel;
    rel.dx = 35;
    rel.dy = -7;
    rel.dwFlags = MOUSEEVENTF_MOVE;
    // Relative to the last position: 250 + 35 = 285 and 225 - 7 = 218.
    EXPECT_EQ(platform_->SendInput(Layer::system, "", INPUT::mouse(rel)), 1u);
    EXPECT_EQ(query_pointer(), (POINT{285, 218}));
    // This layer scales the position by the primary's size, so the check is that the exact pixel
    // comes out again.
    ScanCodeInput(*platform_).move_to(1000, 700);
    EXPECT_EQ(query_pointer(), (POINT{1000, 700}));
    EXPECT_EQ(platform_->GetCursorPos(), (POINT{1000, 700}));
}

TEST_F(X11Test, ButtonsAndWheelNotchesReachAWindow) {
    open_window("velquin-buttons");
    MouseController mouse(*platform_);
    // Button events go to the window under the pointer, with positions counted from its corner, so
    // the press is expected at x = 40.
    mouse.set_position(kLeft + 40, kTop + 50);
    mouse.click(Button::left);
    auto press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x, 40);
    ASSERT_TRUE(next_event({ButtonRelease}));

    ScanCodeInput(*platform_).click(Button::right);
    press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    // X numbers the buttons 1 for left, 2 for middle and 3 for right, and reports a wheel notch up
    // as a press of 4 and a notch down as a press of 5.
    EXPECT_EQ(press->xbutton.button, 3u);

    // 1.5 notches turn one; the half left over turns the next with the following half.
    mouse.scroll(0, 1.5);
    press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 4u);
    ASSERT_TRUE(next_event({ButtonRelease}));
    mouse.scroll(0, 0.5);
    press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 4u);
    // 1.5 + 0.5 made two whole notches, so nothing is left over and a full step back turns one
    // notch down.
    mouse.scroll(0, -1);
    press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 5u);
}

// Scrolling and zooming (the wheel with Ctrl held) each keep their own part of a notch, and a
// turn the other way drops what is left of the last one.
TEST_F(X11Test, ScrollAndZoomKeepTheirOwnLeftoverOfANotch) {
    open_window("velquin-wheel");
    MouseController mouse(*platform_);
    KeyboardController keyboard(*platform_);
    mouse.set_position(kLeft + 40, kTop + 50);
    // The ctrl object holds the key for the length of the lambda, so this scroll is a zoom and the
    // plain ones after it are not.
    auto zoom = [&](double steps) {
        KeyboardController::Pressed ctrl(keyboard, {VirtualKey{VK_CONTROL}});
        mouse.scroll(0, steps);
    };
    // Lists the wheel presses since the last call, as reading them empties the queue. The state in
    // an event tells which modifiers were down when it happened, so a zoom notch up reads "4
    // ctrl".
    auto wheel_presses = [&] {
        std::vector<std::string> out;
        for (const XEvent& e : events_so_far({ButtonPress}))
            out.push_back(std::to_string(e.xbutton.button) + (e.xbutton.state & ControlMask ? " ctrl" : ""));
        return out;
    };
    mouse.scroll(0, -0.5);
    zoom(1);  // a whole notch in: the scroll's half notch back is no part of it
    EXPECT_EQ(wheel_presses(), std::vector<std::string>{"4 ctrl"});
    // From here the zoom holds 0.5. The scroll after it turns round, drops its -0.5 and holds 0.5
    // of its own, so neither has a whole notch until the next zoom makes 0.5 + 0.5 = 1.
    zoom(0.5);
    mouse.scroll(0, 0.5);  // with the zoom's half, this would make a notch
    EXPECT_EQ(wheel_presses(), std::vector<std::string>{});
    zoom(0.5);
    EXPECT_EQ(wheel_presses(), std::vector<std::string>{"4 ctrl"});
    mouse.scroll(0, -1);  // the other way: the half notch forward left over is dropped
    mouse.scroll(0, 0.5);
    mouse.scroll(0, 0.5);
    // Had the half been kept, 0.5 - 1 = -0.5 would have turned nothing. Dropped, the -1 is a whole
    // notch down, and the two halves after it make one up.
    EXPECT_EQ(wheel_presses(), (std::vector<std::string>{"5", "4"}));
}

TEST_F(X11Test, KeysOfEveryLayerReachAWindow) {
    open_window("velquin-keys");
    MouseController(*platform_).set_position(kLeft + 40, kTop + 50);
    ScanCodeInput(*platform_).tap("a");
    auto key = next_event({KeyPress});
    ASSERT_TRUE(key);
    EXPECT_EQ(typed(*key), "a");
    ASSERT_TRUE(next_event({KeyRelease}));

    KeyboardController(*platform_).tap(std::string("A"));  // on the shifted level
    key = next_event({KeyPress});
    ASSERT_TRUE(key);
    // Shift goes down before the letter, so its press may be the first to arrive and is passed
    // over.
    if (XLookupKeysym(&key->xkey, 0) == XK_Shift_L) key = next_event({KeyPress});
    ASSERT_TRUE(key);
    EXPECT_EQ(typed(*key), "A");

    PacedInput::set_fail_safe(true);
    PacedInput(*platform_).hotkey({"ctrl", "c"});
    std::optional<XEvent> c;
    // The press of Ctrl comes first and is skipped. If "c" never arrives, next_event runs out of
    // patience and returns nothing, which ends the loop with c still empty.
    while ((key = next_event({KeyPress})))
        if (XLookupKeysym(&key->xkey, 0) == XK_c) {
            c = key;
            break;
        }
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->xkey.state & ControlMask);
}

TEST_F(X11Test, TypedTextArrivesWithItsShiftedCharacters) {
    open_window("velquin-typing");
    MouseController(*platform_).set_position(kLeft + 40, kTop + 50);
    PacedInput::set_fail_safe(true);
    PacedInput(*platform_).typewrite("aB!;/\n");
    KeyboardController(*platform_).tap(std::string("\xc3\xa9"));  // not on the US map: a spare keycode
    std::string text;
    // Presses of Shift are among these events too, but they type nothing and so add nothing to the
    // text.
    for (const XEvent& key : events_so_far({KeyPress})) text += typed(key);
    EXPECT_EQ(text, "aB!;/\r\xe9");  // Return types a carriage return; é arrives as Latin-1
}

TEST_F(X11Test, NumLockStateFollowsTheKey) {
    ScanCodeInput keys(*platform_);
    // The server may start with Num Lock on or off, so the checks compare with this state. The
    // second tap puts it back for whatever runs next.
    const bool before = platform_->key_toggled(VK_NUMLOCK);
    keys.tap("numlock");
    XSync(dpy_, False);
    EXPECT_EQ(platform_->key_toggled(VK_NUMLOCK), !before);
    keys.tap("numlock");
    EXPECT_EQ(platform_->key_toggled(VK_NUMLOCK), before);
}

TEST_F(X11Test, PrimaryTouchContactHoldsTheLeftButton) {
    open_window("velquin-touch");
    POINTER_TOUCH_INFO c;
    c.pointerInfo.pointerType = PT_TOUCH;
    c.pointerInfo.pointerFlags = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    c.pointerInfo.ptPixelLocation = {kLeft + 120, kTop + 80};
    // The second contact has its own id and place. The press expected at 120,80 shows that the
    // first contact drives the pointer and the second does not.
    POINTER_TOUCH_INFO second = c;
    second.pointerInfo.pointerId = 1;
    second.pointerInfo.ptPixelLocation = {kLeft + 300, kTop + 250};
    ASSERT_TRUE(platform_->InitializeTouchInjection(2, TOUCH_FEEDBACK_DEFAULT));
    const POINTER_TOUCH_INFO both[] = {c, second};
    ASSERT_TRUE(platform_->InjectTouchInput(both));
    auto press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x, 120);
    EXPECT_EQ(press->xbutton.y, 80);

    // An update moves the pointer with the button still held, as a drag does.
    c.pointerInfo.pointerFlags = POINTER_FLAG_UPDATE | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    c.pointerInfo.ptPixelLocation = {kLeft + 130, kTop + 90};
    ASSERT_TRUE(platform_->InjectTouchInput({&c, 1}));
    EXPECT_EQ(query_pointer(), (POINT{kLeft + 130, kTop + 90}));
    // The location is left as the update set it, so the release is expected at x = 130.
    c.pointerInfo.pointerFlags = POINTER_FLAG_UP;
    ASSERT_TRUE(platform_->InjectTouchInput({&c, 1}));
    auto release = next_event({ButtonRelease});
    ASSERT_TRUE(release);
    EXPECT_EQ(release->xbutton.x, 130);
}

TEST_F(X11Test, PenTipHoldsTheLeftButtonOnlyWithADevice) {
    open_window("velquin-pen");
    auto dev = platform_->CreateSyntheticPointerDevice(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT);
    ASSERT_NE(dev, nullptr);
    POINTER_TYPE_INFO rec;
    rec.type = PT_PEN;
    // A reference into rec: changing the flags or the place here changes what the next injection
    // sends.
    auto& info = rec.DUMMYUNIONNAME.penInfo.pointerInfo;
    info.pointerType = PT_PEN;
    info.pointerFlags = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    info.ptPixelLocation = {kLeft + 60, kTop + 70};
    ASSERT_TRUE(platform_->InjectSyntheticPointerInput(dev, {&rec, 1}));
    auto press = next_event({ButtonPress});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.x, 60);
    info.pointerFlags = POINTER_FLAG_UP;
    ASSERT_TRUE(platform_->InjectSyntheticPointerInput(dev, {&rec, 1}));
    ASSERT_TRUE(next_event({ButtonRelease}));
    // The record is the one just accepted; only the null device is different, and the call has to
    // fail with an error text.
    EXPECT_FALSE(platform_->InjectSyntheticPointerInput(nullptr, {&rec, 1}));
    EXPECT_EQ(platform_->last_error_text(), "The handle is invalid.");
}

// Counts the processes whose parent is this one by reading /proc. A zombie keeps its entry there
// until it is waited for, so it is counted too.
int children_of_this_process() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes have no such file to read, and a process may end during
        // the scan; both are passed over.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid()) ++n;
    }
    return n;
}

// Adds monitors to the X screen for the length of a scope. The destructor takes them away again,
// also when the test skips or stops at a failed assertion, so later tests find the screen as it
// was.
class Monitors {
public:
    // Each entry is "name geometry" as xrandr --setmonitor takes it; a leading '*' makes it primary.
    explicit Monitors(std::initializer_list<const char*> monitor_geometries) {
        for (const char* s : monitor_geometries) {
            std::string monitor_geometry(s);
            // The name is kept without the star, as --delmonitor wants it. In "*VRIGHT 960/..."
            // the space is at 7 and skip is 1, so the six characters "VRIGHT" are taken.
            const std::size_t skip = monitor_geometry[0] == '*' ? 1 : 0;
            names_.push_back(monitor_geometry.substr(skip, monitor_geometry.find(' ') - skip));
            // After the first failure no further xrandr command is run, and ok_ stays false.
            ok_ = ok_ && std::system(("xrandr --setmonitor " + monitor_geometry + " none").c_str()) == 0;
        }
    }
    ~Monitors() {
        // Names are kept even if adding them failed. Deleting such a name fails as well, and the
        // result is ignored.
        for (const auto& n : names_) [[maybe_unused]] int rc = std::system(("xrandr --delmonitor " + n).c_str());
    }
    bool ok() const { return ok_; }

private:
    std::vector<std::string> names_;
    bool ok_ = true;
};

TEST_F(X11Test, TwoMonitorsWithTheirWorkAreasAroundThePrimary) {
    // The geometry is width in pixels/millimetres, then height likewise, then the offset. The
    // primary is thus the right half of a 1920x1080 desktop, which puts the other monitor at
    // negative coordinates.
    Monitors m({"*VRIGHT 960/254x1080/286+960+0", "VLEFT 960/254x1080/286+0+0"});
    if (!m.ok()) GTEST_SKIP() << "xrandr --setmonitor is not available";
    // A panel of 40 pixels along the bottom, as a window manager would publish it.
    const Atom workarea = XInternAtom(dpy_, "_NET_WORKAREA", False);
    // Xlib takes 32-bit property data as an array of long, also where a long has 64 bits. The
    // values are left, top, width and height.
    const long area[4] = {0, 0, 1920, 1040};
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), workarea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(dpy_, False);

    const auto areas = platform_->monitor_work_areas();
    // Removed before the first assertion, since a failed one leaves the test at once and the
    // property would stay on the root window for later tests.
    XDeleteProperty(dpy_, DefaultRootWindow(dpy_), workarea);
    XSync(dpy_, False);
    ASSERT_GE(areas.size(), 2u);
    // The work area cut to the primary spans 960 to 1920 across; less the primary's offset of 960
    // that is 0 to 960. The left monitor's 0 to 960 becomes -960 to 0 in the same way.
    EXPECT_EQ(areas[0], (RECT{0, 0, 960, 1040}));     // the primary, at the desktop origin
    EXPECT_EQ(areas[1], (RECT{-960, 0, 0, 1040}));    // left of it: negative coordinates
    EXPECT_EQ(platform_->GetSystemMetrics(SM_CXSCREEN), 960);
    EXPECT_EQ(platform_->GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(platform_->GetSystemMetrics(SM_XVIRTUALSCREEN), -960);
    EXPECT_EQ(platform_->GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920);

    // Desktop pixels are relative to the primary monitor.
    MouseController mouse(*platform_);
    // Counted from the primary's left edge at 960: 960 - 10 = 950 on the root window. The move_to
    // below gives 960 + 480 = 1440.
    mouse.set_position(-10, 5);
    EXPECT_EQ(query_pointer(), (POINT{950, 5}));
    EXPECT_EQ(mouse.position(), (POINT{-10, 5}));
    ScanCodeInput(*platform_).move_to(480, 540);  // scaled by the primary's size
    EXPECT_EQ(query_pointer(), (POINT{1440, 540}));
}

TEST_F(X11Test, NamedWindowIsKeptAbove) {
    open_window("velquin-on-top");
    EXPECT_FALSE(platform_->keep_window_on_top("no such window"));
    ASSERT_TRUE(platform_->keep_window_on_top("velquin-on-top"));
    ASSERT_TRUE(platform_->keep_window_on_top("velquin-on-top"));  // every frame: no duplicates
    XSync(dpy_, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                       &format, &count, &after, &data);
    ASSERT_NE(data, nullptr);
    const Atom above = XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False);
    // Atoms come back from Xlib as an array of long, whatever the size of a long, so they are
    // counted as such.
    const auto* atoms = reinterpret_cast<const long*>(data);
    EXPECT_EQ(std::count(atoms, atoms + count, static_cast<long>(above)), 1);
    XFree(data);
}

TEST_F(X11Test, LinksOpenWithAnArgumentVectorAndLeaveNoZombie) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test programs that run side by side out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("velquin-open-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        // Stands in for the real opener and writes the number of its arguments and then each one
        // on a line. It writes to a second name and renames it, so that "args" is complete as soon
        // as it exists. A path is streamed in quotes, which the shell then reads as one word.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << out << ".tmp && mv " << out << ".tmp " << out
               << "\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // In front, so that this xdg-open is found first. The old path has to stay behind it, since
    // the script itself needs mv.
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    // A shell would split this link at the space and act on the semicolon, the $( ) and the &. One
    // argument with the same text shows that no shell read it.
    const std::string link = "https://example.org/?q=a b;touch $(id)&x='1'";
    const bool started = platform_->open_link(link);
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(started) << platform_->last_error_text();

    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(out); }, testing::kPatience, 10ms));
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, link);
    // The opener's exit is collected: no child of ours stays behind, not even as a zombie.
    EXPECT_TRUE(testing::wait_until([] { return children_of_this_process() == 0; }, testing::kPatience, 10ms))
        << children_of_this_process() << " children left";
    fs::remove_all(dir);
}

// The process's end: every key, button and contact it holds is let go on the server, and
// nothing pressed or moved after that reaches it.
TEST_F(X11Test, LettingGoForGoodReleasesWhatIsHeldAndSendsNoMorePresses) {
    open_window("velquin-let-go");
    auto held = [&](const char* key) {
        // The server reports its key state as 256 bits, one for each keycode: keycode 25, say, is
        // bit 1 of byte 3. Asking for it needs no events and covers keys pressed by any client.
        char keys[32] = {};
        XQueryKeymap(dpy_, keys);
        const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(key));
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    auto buttons = [&] {
        Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &r, &c, &rx, &ry, &wx, &wy, &mask);
        // The mask also carries the modifiers, and Shift is held in this test, so only the button
        // bits are kept.
        return mask & (Button1Mask | Button2Mask | Button3Mask);
    };
    KeyboardController keys(*platform_);
    MouseController mouse(*platform_);
    keys.press(std::string("w"));
    keys.press(VirtualKey{VK_SHIFT});
    mouse.press(Button::right);
    POINTER_TOUCH_INFO touch;
    touch.pointerInfo.pointerType = PT_TOUCH;
    touch.pointerInfo.pointerFlags = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    touch.pointerInfo.ptPixelLocation = {kLeft + 120, kTop + 80};
    ASSERT_TRUE(platform_->InjectTouchInput({&touch, 1}));
    ASSERT_TRUE(held("w") && held("Shift_L"));
    // Button 1 is held by the touch contact and button 3 by the mouse.
    ASSERT_EQ(buttons(), static_cast<unsigned>(Button1Mask | Button3Mask));

    platform_->let_go_for_good();
    EXPECT_FALSE(held("w"));
    EXPECT_FALSE(held("Shift_L"));
    EXPECT_EQ(buttons(), 0U);

    // Both the relative move and the pen contact below would change this position if they reached
    // the server.
    const POINT before = query_pointer();
    keys.press(std::string("a"));
    mouse.press(Button::left);
    mouse.move(40, 40);
    auto pen = platform_->CreateSyntheticPointerDevice(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT);
    POINTER_TYPE_INFO tip{};
    tip.type = PT_PEN;
    tip.DUMMYUNIONNAME.penInfo.pointerInfo.pointerType = PT_PEN;
    tip.DUMMYUNIONNAME.penInfo.pointerInfo.pointerFlags = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    tip.DUMMYUNIONNAME.penInfo.pointerInfo.ptPixelLocation = {kLeft + 200, kTop + 100};
    // The result is not looked at: what counts is that the server shows no button and no movement.
    platform_->InjectSyntheticPointerInput(pen, {&tip, 1});
    EXPECT_FALSE(held("a"));
    EXPECT_EQ(buttons(), 0U);
    EXPECT_EQ(query_pointer(), before);
    keys.release(std::string("w"));  // a release after the end is harmless
    EXPECT_FALSE(held("w"));
}

// Every key of every table must name a keysym X knows; a misspelt name would send nothing.
TEST(X11Keys, EveryTableEntryNamesAKnownKeysym) {
    for (const auto& key : scan_code_keys()) {
        const auto name = std::string(keysym_name_for_scan(key.scan, key.extended));
        // XStringToKeysym returns NoSymbol for a name it does not know.
        EXPECT_NE(XStringToKeysym(name.c_str()), static_cast<KeySym>(NoSymbol)) << key.name << " -> " << name;
    }
    // Collects the codes of the whole special key table and of a selection of paced key names. A
    // name the paced layer lacks fails the test instead of being left out, and a code that comes
    // twice is just checked twice.
    std::vector<std::uint16_t> vks;
    for (const auto& [name, key] : special_key_table()) vks.push_back(key.vk);
    for (const char* name : {"ctrl", "shift", "alt", "win", "tab", "esc", "space", "pageup", "pagedown", "volumeup",
                             "volumedown", "right", "left", "enter", "f24", "a", "z", "0", ";", "/", "`", "[", "'"})
        if (auto k = paced_key(name)) vks.push_back(k->vk);
        else ADD_FAILURE() << "paced layer has no key " << name;
    for (auto vk : vks) {
        const auto name = std::string(keysym_name_for_vk(vk));
        EXPECT_NE(XStringToKeysym(name.c_str()), static_cast<KeySym>(NoSymbol)) << "vk " << vk << " -> " << name;
    }
}

TEST(X11Start, AMissingDisplayIsAClearError) {
    const char* saved = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv need not stay valid once the environment is changed.
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    try {
        make_x11_platform();
        ADD_FAILURE() << "started without a display";
    } catch (const RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("DISPLAY environment variable is not set"), std::string::npos);
    }
    // Set again only if it was set before, so an environment without a display stays that way.
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
    try {
        make_x11_platform(":987");
        ADD_FAILURE() << "opened a display that does not exist";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Cannot open the X display", ":987"}));
    }
}

// A local server that takes no connection (its queue full, as a server that hangs leaves it):
// the start tells it in one line once its time is up, where Xlib would wait for ever.
TEST(X11Start, ADisplayWhoseQueueIsFullIsToldWithinTheLimit) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    int number = -1;
    for (int n = 150; n < 250 && number < 0; ++n) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        // The name starts at the second byte and the first stays zero, which makes this an
        // abstract Linux socket: it leaves no file behind and goes away with its descriptor. The
        // length counts the zero byte and the name, with no terminator.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0) number = n;
    }
    ASSERT_GE(number, 0) << "no free display number";
    // A queue of length 0 can still take a connection on Linux, so the loop below goes on until
    // one is turned away.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Connections that the server never takes, until there is room for none.
    std::vector<int> waiting;
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, so that a connect to the full queue fails at once instead of waiting. The
        // descriptors stay open until the end of the test to keep the queue full.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const bool queued = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        waiting.push_back(fd);
        if (!queued) break;
    }
    const std::string display = ":" + std::to_string(number);
    // Runs on a thread of its own so that the test can put a limit on the wait. It returns the
    // parts of the error, or "opened" if there was none, for one comparison below.
    auto opening = std::async(std::launch::async, [&]() -> std::vector<std::string> {
        try {
            make_x11_platform(display);
        } catch (const RuntimeError& e) {
            return e.parts();
        }
        return {"opened"};
    });
    // The 30 seconds are this test's bound on the start, which has to give up by itself before
    // then.
    ASSERT_EQ(opening.wait_for(30s), std::future_status::ready) << "the open waits on the full queue";
    EXPECT_EQ(opening.get(), (std::vector<std::string>{"Cannot open the X display",
                                                        display + " takes no more connections (its queue is full)"}));
    for (int fd : waiting) ::close(fd);
    ::close(listener);
}

// An X server started without -noreset resets once its last client goes, and a connection that
// comes meanwhile fails. The start's probe of the server is never that last client: every open
// of a server that has no other client succeeds.
TEST(X11Start, AServerWithoutOtherClientsOpensEveryTime) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    int number = -1;
    // A number counts as free only if it has neither a lock file nor a socket file. Once one is
    // found, the condition on number ends the loop.
    for (int n = 150; n < 250 && number < 0; ++n)
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            number = n;
    ASSERT_GE(number, 0) << "no free display number";
    const std::string display = ":" + std::to_string(number);
    std::vector<std::string> args{"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "320x240x24"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change before the spawn. The
    // list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Sends the server's stdout and stderr to /dev/null, to keep its messages out of the test's
    // output.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = 0;
    ASSERT_EQ(posix_spawnp(&server, "Xvfb", &quiet, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    const auto until = std::chrono::steady_clock::now() + 30s;
    // The socket file shows that the server is up. If it does not come in time the loop just ends,
    // and the opens below then fail with a message.
    while (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    int opened = 0;
    std::string failure;
    for (int i = 0; i < 100; ++i) {
        try {
            // The reset closes the connection at once, so each round may leave the server without
            // a client, and the next open follows straight away. A hundred rounds give a reset
            // many chances to get in the way.
            make_x11_platform(display).reset();
            ++opened;
        } catch (const RuntimeError& e) {
            failure = e.what();
        }
    }
    kill(server, SIGTERM);
    // Collects the server's exit; left as a zombie, it would be counted by
    // children_of_this_process.
    waitpid(server, nullptr, 0);
    EXPECT_EQ(opened, 100) << failure;
}

}  // namespace
}  // namespace velquin::platform
