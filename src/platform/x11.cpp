#include "platform/x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bitset>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/errors.hpp"
#include "core/stop_signal.hpp"
#include "platform/input_layers.hpp"
#include "platform/keys.hpp"

extern char** environ;

namespace velquin::platform {

namespace {

// Xlib's default handler ends the process on any protocol error (a window that went away, for
// one); we note the error and let the caller see the failed request instead.
std::atomic<int> last_x_error{0};
int note_x_error(Display*, XErrorEvent* e) {
    last_x_error = e->error_code;
    return 0;
}

thread_local std::string thread_error_text;

struct Monitor {
    RECT rect;  // root coordinates
    bool primary = false;
};

struct Geometry {
    std::vector<Monitor> monitors;
    POINT origin;  // the primary monitor's top-left corner, in root coordinates
    int root_width = 0;
    int root_height = 0;
    int primary_width = 0;
    int primary_height = 0;
};

// What a contact of one kind (touch or pen) holds of the pointer.
struct ContactState {
    bool button_down = false;
    // A lift held back while the touch contacts regroup: see touch_regroup.
    bool lift_pending = false;
};

class X11Platform final : public Platform {
public:
    X11Platform(Display* display, Clock& clock) : dpy_(display), clock_(clock) {
        root_ = DefaultRootWindow(dpy_);
        screen_ = DefaultScreen(dpy_);
    }
    ~X11Platform() override {
        std::lock_guard lock(mutex_);
        touch_.lift_pending = false;
        release_contact_locked(touch_);
        release_contact_locked(pen_);
        if (scratch_) {  // give the spare keycode back empty
            KeySym none[1] = {NoSymbol};
            XChangeKeyboardMapping(dpy_, scratch_, 1, none, 1);
        }
        XCloseDisplay(dpy_);
    }

    const char* name() const override { return "x11"; }

    unsigned SendInput(Layer, std::string_view, std::span<const INPUT> inputs) override {
        std::lock_guard lock(mutex_);
        settle_touch_lift_locked();
        unsigned accepted = 0;
        for (const auto& in : inputs)
            if (in.type == INPUT_KEYBOARD ? send_key_locked(in.ki) : send_mouse_locked(in.mi)) ++accepted;
        // Synced, not just flushed: once we return, the server has the input, so whatever the
        // caller does next (another client's query included) sees it.
        XSync(dpy_, False);
        return accepted;
    }

    bool SetCursorPos(Layer, int x, int y) override {
        std::lock_guard lock(mutex_);
        settle_touch_lift_locked();
        const Geometry g = geometry_locked();
        move_root_locked(x + g.origin.x, y + g.origin.y);
        XSync(dpy_, False);
        return true;
    }

    POINT GetCursorPos() override {
        std::lock_guard lock(mutex_);
        const POINT root = root_pointer_locked();
        const Geometry g = geometry_locked();
        return POINT{root.x - g.origin.x, root.y - g.origin.y};
    }

    bool key_toggled(std::uint16_t vk) override {
        const char* indicator = vk == VK_NUMLOCK ? "Num Lock" : vk == VK_CAPITAL ? "Caps Lock" : vk == VK_SCROLL ? "Scroll Lock" : nullptr;
        if (!indicator) return false;
        std::lock_guard lock(mutex_);
        Bool on = False;
        const Atom name = XInternAtom(dpy_, indicator, False);
        if (!XkbGetNamedIndicator(dpy_, name, nullptr, &on, nullptr, nullptr)) return false;
        return on;
    }

    int GetSystemMetrics(int index) override {
        std::lock_guard lock(mutex_);
        const Geometry g = geometry_locked();
        switch (index) {
            case SM_CXSCREEN: return g.primary_width;
            case SM_CYSCREEN: return g.primary_height;
            case SM_XVIRTUALSCREEN: return -g.origin.x;
            case SM_YVIRTUALSCREEN: return -g.origin.y;
            case SM_CXVIRTUALSCREEN: return g.root_width;
            case SM_CYVIRTUALSCREEN: return g.root_height;
            default: return 0;
        }
    }

    std::vector<RECT> monitor_work_areas() override {
        std::lock_guard lock(mutex_);
        const Geometry g = geometry_locked();
        const auto work = desktop_work_area_locked();
        std::vector<RECT> out;
        for (const auto& m : g.monitors) {
            RECT r = m.rect;
            if (work) {
                // The window manager publishes one work area for the whole desktop; each
                // monitor gets its part of it.
                RECT c{std::max(r.left, work->left), std::max(r.top, work->top), std::min(r.right, work->right),
                       std::min(r.bottom, work->bottom)};
                if (c.left < c.right && c.top < c.bottom) r = c;
            }
            out.push_back(RECT{r.left - g.origin.x, r.top - g.origin.y, r.right - g.origin.x, r.bottom - g.origin.y});
        }
        return out;
    }

    bool InitializeTouchInjection(std::uint32_t, std::uint32_t) override { return true; }

    // Only the first contact reaches X, as the left button. While the injector regroups its
    // contacts, a lift of the first one waits: put down again, its drag simply goes on to the
    // new point; otherwise the lift is carried out when the regroup ends.
    void touch_regroup(bool starting) override {
        std::lock_guard lock(mutex_);
        touch_regrouping_ = starting;
        if (!starting) {
            settle_touch_lift_locked();
            XSync(dpy_, False);
        }
    }

    bool InjectTouchInput(std::span<const POINTER_TOUCH_INFO> contacts) override {
        if (contacts.empty()) return fail("The parameter is incorrect.");
        std::lock_guard lock(mutex_);
        for (const auto& c : contacts) {
            if (c.pointerInfo.pointerId != 0) continue;
            const auto flags = c.pointerInfo.pointerFlags;
            if (touch_.lift_pending && (flags & POINTER_FLAG_DOWN)) {
                touch_.lift_pending = false;
                move_contact_locked(c.pointerInfo);
                continue;
            }
            settle_touch_lift_locked();
            if ((flags & POINTER_FLAG_UP) && touch_.button_down && touch_regrouping_)
                touch_.lift_pending = true;
            else
                drive_pointer_locked(touch_, c.pointerInfo);
        }
        XSync(dpy_, False);
        return true;
    }

    HSYNTHETICPOINTERDEVICE CreateSyntheticPointerDevice(std::uint32_t pointer_type, std::uint32_t max_count,
                                                         std::uint32_t) override {
        if (pointer_type != PT_PEN || max_count < 1) {
            fail("The parameter is incorrect.");
            return nullptr;
        }
        return &pen_device_;
    }

    bool InjectSyntheticPointerInput(HSYNTHETICPOINTERDEVICE device,
                                     std::span<const POINTER_TYPE_INFO> records) override {
        if (device != &pen_device_) return fail("The handle is invalid.");
        if (records.empty()) return fail("The parameter is incorrect.");
        std::lock_guard lock(mutex_);
        settle_touch_lift_locked();
        for (const auto& r : records) drive_pointer_locked(pen_, r.DUMMYUNIONNAME.penInfo.pointerInfo);
        XSync(dpy_, False);
        return true;
    }

    std::string last_error_text() override {
        return thread_error_text.empty() ? "The operation completed successfully." : thread_error_text;
    }

    // Coordinates here are physical pixels already.
    void SetProcessDPIAware() override {}

    bool keep_window_on_top(std::string_view title) override {
        std::lock_guard lock(mutex_);
        const std::string wanted(title);
        Window w = 0;
        if (auto it = window_cache_.find(wanted); it != window_cache_.end() && window_title_locked(it->second) == wanted)
            w = it->second;
        else if ((w = find_window_locked(root_, wanted)) != 0)
            window_cache_[wanted] = w;
        else
            return fail("No window titled \"" + wanted + "\".");
        set_above_locked(w);
        XSync(dpy_, False);
        return true;
    }

    bool open_link(std::string_view url) override {
        // An argument vector, never a command line: the link cannot become part of a command.
        std::string program = "xdg-open";
        std::string link(url);
        char* argv[] = {program.data(), link.data(), nullptr};
        // The browser gets the signals as they were: the program ignores the ones its own writes raise.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t as_they_were;
        sigemptyset(&as_they_were);
        sigaddset(&as_they_were, SIGPIPE);
        sigaddset(&as_they_were, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attributes, &as_they_were);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int err = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        if (err != 0) return fail(std::string("Cannot start xdg-open: ") + std::strerror(err));
        // Not waited for; reaped when it ends so it leaves no zombie. Without a thread for that
        // the link is open all the same, and the zombie goes with the program.
        try {
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
        }
        return true;
    }

    void pause(Layer, double seconds) override { clock_.sleep(seconds); }

    void let_go_for_good() override {
        std::unique_lock lock(mutex_, std::defer_lock);
        // A send that has held the lock this long waits on a server that answers nothing more.
        if (!lock.try_lock_for(std::chrono::milliseconds(300))) return;
        ended_ = true;
        touch_ = ContactState{};
        pen_ = ContactState{};
        for (std::size_t code = 0; code < keys_held_.size(); ++code)
            if (keys_held_[code]) fake_key_locked(static_cast<KeyCode>(code), false);
        for (unsigned button = 1; button < buttons_held_.size(); ++button)
            if (buttons_held_[button]) fake_button_locked(button, false);
        XSync(dpy_, False);
    }
    Clock& clock() override { return clock_; }

private:
    bool fail(std::string text) {
        thread_error_text = std::move(text);
        return false;
    }

    // ---- geometry

    Geometry geometry_locked() {
        Geometry g;
        g.root_width = DisplayWidth(dpy_, screen_);
        g.root_height = DisplayHeight(dpy_, screen_);
        int n = 0;
        if (XRRMonitorInfo* mons = XRRGetMonitors(dpy_, root_, True, &n)) {
            for (int i = 0; i < n; ++i) {
                const auto& m = mons[i];
                g.monitors.push_back(Monitor{RECT{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
            }
            XRRFreeMonitors(mons);
        }
        if (g.monitors.empty()) g.monitors.push_back(Monitor{RECT{0, 0, g.root_width, g.root_height}, true});
        auto primary = std::find_if(g.monitors.begin(), g.monitors.end(), [](const Monitor& m) { return m.primary; });
        if (primary == g.monitors.end()) primary = g.monitors.begin();
        g.origin = POINT{primary->rect.left, primary->rect.top};
        g.primary_width = primary->rect.right - primary->rect.left;
        g.primary_height = primary->rect.bottom - primary->rect.top;
        return g;
    }

    std::optional<RECT> desktop_work_area_locked() {
        const auto area = cardinals_locked(root_, "_NET_WORKAREA");
        if (area.size() < 4) return std::nullopt;
        std::size_t desktop = 0;
        if (const auto current = cardinals_locked(root_, "_NET_CURRENT_DESKTOP"); !current.empty())
            desktop = static_cast<std::size_t>(current[0]);
        if (area.size() < 4 * (desktop + 1)) desktop = 0;
        const long* a = area.data() + 4 * desktop;
        return RECT{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
                    static_cast<std::int32_t>(a[0] + a[2]), static_cast<std::int32_t>(a[1] + a[3])};
    }

    std::vector<long> cardinals_locked(Window w, const char* property) {
        std::vector<long> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom prop = XInternAtom(dpy_, property, False);
        if (XGetWindowProperty(dpy_, w, prop, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (format == 32) {
                const long* v = reinterpret_cast<const long*>(data);
                out.assign(v, v + count);
            }
            XFree(data);
        }
        return out;
    }

    // ---- pointer

    POINT root_pointer_locked(unsigned* mask_out = nullptr) {
        Window root_return = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(dpy_, root_, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        if (mask_out) *mask_out = mask;
        return POINT{rx, ry};
    }

    void move_root_locked(int x, int y) {
        if (!ended_) XTestFakeMotionEvent(dpy_, screen_, x, y, CurrentTime);
    }

    // Every press and release goes through these two, which keep count of what is held. Once
    // let go for good, only releases go out.
    void fake_button_locked(unsigned button, bool down) {
        if (button >= buttons_held_.size() || (down && ended_)) return;
        XTestFakeButtonEvent(dpy_, button, down, CurrentTime);
        buttons_held_[button] = down;
    }
    void fake_key_locked(KeyCode code, bool down) {
        if (down && ended_) return;
        XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
        keys_held_[code] = down;
    }

    void click_button_locked(unsigned button, int times) {
        for (int i = 0; i < times; ++i) {
            fake_button_locked(button, true);
            fake_button_locked(button, false);
        }
    }

    // Whole notches go out as button clicks.
    void wheel_locked(WheelNotches& carried, std::int32_t delta, unsigned forward, unsigned backward) {
        const int notches = carried.add(delta);
        if (notches > 0) click_button_locked(forward, notches);
        if (notches < 0) click_button_locked(backward, -notches);
    }

    bool send_mouse_locked(const MOUSEINPUT& m) {
        const auto f = m.dwFlags;
        if (f & MOUSEEVENTF_MOVE) {
            if (f & MOUSEEVENTF_ABSOLUTE) {
                const Geometry g = geometry_locked();
                if (f & MOUSEEVENTF_VIRTUALDESK) {
                    // The root window spans the whole virtual desktop.
                    move_root_locked(static_cast<int>(static_cast<std::int64_t>(m.dx) * g.root_width / 65536),
                                     static_cast<int>(static_cast<std::int64_t>(m.dy) * g.root_height / 65536));
                } else {
                    const auto x = static_cast<int>(static_cast<std::int64_t>(m.dx) * g.primary_width / 65536);
                    const auto y = static_cast<int>(static_cast<std::int64_t>(m.dy) * g.primary_height / 65536);
                    move_root_locked(x + g.origin.x, y + g.origin.y);
                }
            } else {
                const POINT p = root_pointer_locked();
                move_root_locked(p.x + m.dx, p.y + m.dy);
            }
        }
        const std::pair<std::uint32_t, std::pair<unsigned, bool>> buttons[] = {
            {MOUSEEVENTF_LEFTDOWN, {1, true}},   {MOUSEEVENTF_RIGHTDOWN, {3, true}}, {MOUSEEVENTF_MIDDLEDOWN, {2, true}},
            {MOUSEEVENTF_LEFTUP, {1, false}},    {MOUSEEVENTF_RIGHTUP, {3, false}},  {MOUSEEVENTF_MIDDLEUP, {2, false}},
        };
        for (const auto& [flag, action] : buttons)
            if (f & flag) fake_button_locked(action.first, action.second);
        const auto delta = static_cast<std::int32_t>(m.mouseData);
        // A turn with Ctrl held zooms: its leftover is kept apart from the scrolling one.
        if (f & MOUSEEVENTF_WHEEL) wheel_locked(control_held_locked() ? zoom_carry_ : wheel_carry_, delta, 4, 5);
        if (f & MOUSEEVENTF_HWHEEL) wheel_locked(hwheel_carry_, delta, 7, 6);
        return true;
    }

    // Primary touch contact and pen tip: down presses the left button at the point, update
    // moves it, up releases it.
    void drive_pointer_locked(ContactState& state, const POINTER_INFO& info) {
        if (info.pointerFlags & POINTER_FLAG_DOWN) {
            move_contact_locked(info);
            if (ended_) return;
            if (!state.button_down) fake_button_locked(1, true);
            state.button_down = true;
        } else if (info.pointerFlags & POINTER_FLAG_UPDATE) {
            move_contact_locked(info);
        } else if (info.pointerFlags & POINTER_FLAG_UP) {
            release_contact_locked(state);
        }
    }

    void move_contact_locked(const POINTER_INFO& info) {
        const Geometry g = geometry_locked();
        move_root_locked(info.ptPixelLocation.x + g.origin.x, info.ptPixelLocation.y + g.origin.y);
    }

    void settle_touch_lift_locked() {
        if (!touch_.lift_pending) return;
        touch_.lift_pending = false;
        release_contact_locked(touch_);
    }

    bool control_held_locked() {
        unsigned mask = 0;
        root_pointer_locked(&mask);
        return mask & ControlMask;
    }

    void release_contact_locked(ContactState& state) {
        if (!state.button_down) return;
        fake_button_locked(1, false);
        XSync(dpy_, False);
        state.button_down = false;
    }

    // ---- keys

    static KeySym keysym_for_char(std::uint32_t c) {
        switch (c) {
            case '\n':
            case '\r': return XK_Return;
            case '\t': return XK_Tab;
            case '\b': return XK_BackSpace;
            case 0x1B: return XK_Escape;
        }
        if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;
        return 0x01000000 | c;
    }

    bool send_key_locked(const KEYBDINPUT& k) {
        const bool up = k.dwFlags & KEYEVENTF_KEYUP;
        KeySym sym = NoSymbol;
        bool is_char = false;
        if (k.dwFlags & KEYEVENTF_UNICODE) {
            sym = keysym_for_char(k.wScan);
            is_char = true;
        } else if (k.dwFlags & KEYEVENTF_SCANCODE) {
            if (k.wScan == SCAN_EXTENDED_PREFIX) return true;  // a prefix only: nothing to send here
            sym = XStringToKeysym(std::string(keysym_name_for_scan(k.wScan, k.dwFlags & KEYEVENTF_EXTENDEDKEY)).c_str());
        } else {
            sym = XStringToKeysym(std::string(keysym_name_for_vk(k.wVk)).c_str());
        }
        if (sym == NoSymbol) return false;
        KeyCode code = XKeysymToKeycode(dpy_, sym);
        if (code == 0) code = scratch_keycode_locked(sym);
        if (code == 0) return false;
        // A character on the shifted level of its key needs Shift while it goes down.
        const bool shifted = is_char && !up && XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym &&
                             XkbKeycodeToKeysym(dpy_, code, 0, 1) == sym;
        const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
        if (shifted && shift) fake_key_locked(shift, true);
        fake_key_locked(code, !up);
        if (shifted && shift) fake_key_locked(shift, false);
        return true;
    }

    // A keysym the keyboard map lacks is put on a spare keycode for as long as it is needed.
    KeyCode scratch_keycode_locked(KeySym sym) {
        if (!scratch_) {
            int min = 0, max = 0, per = 0;
            XDisplayKeycodes(dpy_, &min, &max);
            KeySym* map = XGetKeyboardMapping(dpy_, min, max - min + 1, &per);
            if (!map) return 0;
            for (int code = max; code >= min && !scratch_; --code) {
                bool empty = true;
                for (int j = 0; j < per; ++j) empty = empty && map[(code - min) * per + j] == NoSymbol;
                if (empty) scratch_ = static_cast<KeyCode>(code);
            }
            XFree(map);
            if (!scratch_) return 0;
        }
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(dpy_, scratch_, 2, syms, 1);
        XSync(dpy_, False);
        return scratch_;
    }

    // ---- windows

    std::string window_title_locked(Window w) {
        last_x_error = 0;
        std::string title;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom net_name = XInternAtom(dpy_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        if (XGetWindowProperty(dpy_, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
            if (!title.empty()) return title;
        }
        char* name = nullptr;
        if (XFetchName(dpy_, w, &name) && name) {
            title = name;
            XFree(name);
        }
        XSync(dpy_, False);
        return last_x_error ? std::string() : title;
    }

    Window find_window_locked(Window parent, const std::string& title) {
        Window root_return = 0, parent_return = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, parent, &root_return, &parent_return, &children, &n)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < n && !found; ++i)
            if (window_title_locked(children[i]) == title) found = children[i];
        for (unsigned i = 0; i < n && !found; ++i) found = find_window_locked(children[i], title);
        if (children) XFree(children);
        return found;
    }

    void set_above_locked(Window w) {
        const Atom state = XInternAtom(dpy_, "_NET_WM_STATE", False);
        const Atom above = XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False);
        const auto current = cardinals_locked(w, "_NET_WM_STATE");
        if (std::find(current.begin(), current.end(), static_cast<long>(above)) != current.end()) return;
        if (!cardinals_locked(root_, "_NET_SUPPORTING_WM_CHECK").empty()) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = state;
            e.xclient.format = 32;
            e.xclient.data.l[0] = 1;  // add
            e.xclient.data.l[1] = static_cast<long>(above);
            e.xclient.data.l[3] = 1;  // from a normal application
            XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        } else {
            // No window manager to ask: the state is ours to write, and we raise the window.
            const long value = static_cast<long>(above);
            XChangeProperty(dpy_, w, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&value),
                            1);
            XRaiseWindow(dpy_, w);
        }
    }

    std::timed_mutex mutex_;
    Display* dpy_;
    Clock& clock_;
    Window root_ = 0;
    int screen_ = 0;
    WheelNotches wheel_carry_;
    WheelNotches zoom_carry_;
    WheelNotches hwheel_carry_;
    ContactState touch_;
    bool touch_regrouping_ = false;
    ContactState pen_;
    int pen_device_ = 0;
    KeyCode scratch_ = 0;
    std::map<std::string, Window> window_cache_;
    // What this process holds down on the server: keycodes, and buttons by number.
    std::bitset<256> keys_held_;
    std::bitset<8> buttons_held_;
    bool ended_ = false;
};

}  // namespace

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// A socket of ours, closed when it goes.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

enum class Connect { made, queue_full, failed };

// Connects `fd` to `address`, waiting at most until `deadline`.
Connect connect_by(int fd, const sockaddr* address, socklen_t length, Deadline deadline) {
    if (::connect(fd, address, length) == 0) return Connect::made;
    // A local server that has not taken the connections already waiting has no room for ours.
    if (errno == EAGAIN) return Connect::queue_full;
    if (errno != EINPROGRESS) return Connect::failed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) != 1) return Connect::failed;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? Connect::made : Connect::failed;
}

// A socket connected to the local server's abstract or file socket `file`, tried in Xlib's
// order; `full` tells that one of them had no room for it.
Socket local_socket(const std::string& file, bool socket_file, Deadline deadline, bool& full) {
    for (const bool abstract : {true, false}) {
        if (abstract && socket_file) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (file.size() + 1 >= sizeof address.sun_path) return Socket();
        std::memcpy(address.sun_path + (abstract ? 1 : 0), file.data(), file.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + file.size() + (abstract ? 1 : 0));
        Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (s.fd() < 0) return Socket();
        const Connect c = connect_by(s.fd(), reinterpret_cast<sockaddr*>(&address), length, deadline);
        if (c == Connect::made) return s;
        full = full || c == Connect::queue_full;
    }
    return Socket();
}

// A socket to the server of `name` as Xlib finds it (the abstract and the file socket of a
// local display, TCP for a host), or none; `full` tells of a local server whose queue stayed
// full until `deadline`.
Socket server_socket(const std::string& name, Deadline deadline, bool& full) {
    char* host = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(name.c_str(), &host, &number, &screen)) return Socket();
    const std::string where = host ? host : "";
    std::free(host);
    const bool socket_file = !where.empty() && where.front() == '/';
    if (where.empty() || where == "unix" || socket_file) {
        const std::string file = socket_file ? where : "/tmp/.X11-unix/X" + std::to_string(number);
        for (;;) {
            full = false;
            Socket s = local_socket(file, socket_file, deadline, full);
            if (s.fd() >= 0 || (full && std::chrono::steady_clock::now() >= deadline)) return s;
            if (!full) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!where.empty()) return Socket();
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + number);
    if (::getaddrinfo(where.empty() ? "localhost" : where.c_str(), port.c_str(), &hints, &found) != 0) return Socket();
    Socket s;
    for (const addrinfo* a = found; a && s.fd() < 0; a = a->ai_next) {
        Socket tried(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (tried.fd() >= 0 && connect_by(tried.fd(), a->ai_addr, a->ai_addrlen, deadline) == Connect::made)
            s = std::move(tried);
    }
    ::freeaddrinfo(found);
    return s;
}

// Whether the X server of the display `name` answers the opening of a connection within
// `limit`, raised as the error the program tells when it does not; a server that cannot be
// reached at all is Xlib's to tell. The connection answered is given back: held while the real
// one opens, the server is never left without a client in between, which would reset a server
// started without -noreset under the real connection.
Socket probe_x_server(const std::string& name, std::chrono::milliseconds limit) {
    const Deadline deadline = std::chrono::steady_clock::now() + limit;
    bool full = false;
    Socket s = server_socket(name, deadline, full);
    if (full) throw RuntimeError{"Cannot open the X display", name + " takes no more connections (its queue is full)"};
    if (s.fd() < 0) return s;
    // The opening of a connection without authorisation: any server replies to it, if only to
    // refuse it.
    const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool answered = ::send(s.fd(), request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request);
    while (!answered) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{s.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        answered = ready != 0;
        break;
    }
    if (!answered) throw RuntimeError{"Cannot open the X display", name + " takes connections but does not answer"};
    return s;
}

}  // namespace

std::unique_ptr<Platform> make_x11_platform(const std::string& display_name, Clock* clock) {
    const char* env = std::getenv("DISPLAY");
    if (display_name.empty() && (!env || !*env))
        throw RuntimeError{"No X display: the DISPLAY environment variable is not set. "
                           "Velquin sends its input to an X11 desktop and needs one to run."};
    const std::string name = display_name.empty() ? std::string(env) : display_name;
    Display* dpy = nullptr;
    {
        // Nothing is held or written yet: a stop from outside may end the process in these waits.
        StopEndsAtOnce stop_at_once;
        // Xlib would wait for ever on a server that takes the connection and never answers.
        const Socket probe = probe_x_server(name, DISPLAY_ANSWER_LIMIT);
        XInitThreads();
        dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    }
    if (!dpy)
        throw RuntimeError{"Cannot open the X display", display_name.empty() ? std::string(env) : display_name};
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        XCloseDisplay(dpy);
        throw RuntimeError{"The X display has no XTEST extension, which input synthesis needs."};
    }
    if (!XRRQueryExtension(dpy, &event, &error) || !XRRQueryVersion(dpy, &major, &minor) ||
        (major == 1 && minor < 5)) {
        XCloseDisplay(dpy);
        throw RuntimeError{"The X display has no RandR 1.5 extension, which the monitor geometry needs."};
    }
    XSetErrorHandler(note_x_error);
    return std::make_unique<X11Platform>(dpy, clock ? *clock : Clock::system());
}

}  // namespace velquin::platform
