/*
 * Opens a connection to the X server, covers the screen with a mapped window and reports what
 * input reaches it. Two sources are used: the event queue, which take() drains into a list while
 * adding key presses to a running count, and direct queries of the server, which tell the present
 * state of buttons, keys and pointer whichever window got the events. The methods that change
 * something end with XSync, so the server has processed the change when they return.
 */
#include "e2e/x_recorder.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace velquin::e2e {

namespace {
Display* display(void* p) { return static_cast<Display*>(p); }
}  // namespace

XRecorder::XRecorder() : _dpy(XOpenDisplay(nullptr)) {
    Display* dpy = display(_dpy);
    if (!dpy) return;
    const int screen = DefaultScreen(dpy);
    _width = DisplayWidth(dpy, screen);
    _height = DisplayHeight(dpy, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(dpy, screen);
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    const Window w = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0,
                                   static_cast<unsigned>(_width), static_cast<unsigned>(_height), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(dpy, w, "velquin e2e recorder");
    XMapRaised(dpy, w);
    XEvent ev;
    // Blocks until the server reports the window mapped; only then is _window set, which is what
    // ok() reads.
    do XWindowEvent(dpy, w, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    _window = w;
    // Drops what arrived during the setup, so a test's first take() starts from an empty list.
    take();
}

XRecorder::~XRecorder() {
    if (!_dpy) return;
    if (_window) XDestroyWindow(display(_dpy), _window);
    XCloseDisplay(display(_dpy));
}

std::vector<PointerEvent> XRecorder::take() {
    Display* dpy = display(_dpy);
    // Waits for the server to work through earlier requests, so the events they caused are in the
    // queue before XPending looks.
    XSync(dpy, False);
    std::vector<PointerEvent> out;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ButtonPress || ev.type == ButtonRelease)
            out.push_back({ev.type == ButtonPress ? PointerEvent::press : PointerEvent::release,
                           static_cast<int>(ev.xbutton.button), ev.xbutton.x_root, ev.xbutton.y_root});
        else if (ev.type == MotionNotify)
            out.push_back({PointerEvent::motion, 0, ev.xmotion.x_root, ev.xmotion.y_root});
        else if (ev.type == KeyPress)
            ++_key_presses;
    }
    return out;
}

namespace {
unsigned pointer_mask(Display* dpy) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask;
}
}  // namespace

bool XRecorder::left_button_down() { return (pointer_mask(display(_dpy)) & Button1Mask) != 0; }

bool XRecorder::any_button_down() {
    return (pointer_mask(display(_dpy)) & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

std::vector<int> XRecorder::keys_down() {
    char keys[32] = {};
    XQueryKeymap(display(_dpy), keys);
    std::vector<int> down;
    // The keymap is 256 bits in 32 bytes, lowest bit first: keycode 38 is bit 6 of byte 4.
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
    return down;
}

void XRecorder::let_go_of_everything() {
    Display* dpy = display(_dpy);
    for (int code : keys_down()) XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), False, CurrentTime);
    const unsigned mask = pointer_mask(dpy);
    // The button masks are consecutive bits, so button 3 is Button1Mask shifted by 2, which equals
    // Button3Mask.
    for (unsigned button = 1; button <= 5; ++button)
        if (mask & (Button1Mask << (button - 1))) XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
}

void XRecorder::take_keyboard_focus() {
    Display* dpy = display(_dpy);
    // XSelectInput replaces the window's whole mask, so the constructor's events are listed again;
    // with KeyPressMask alone, pointer events would stop.
    XSelectInput(dpy, _window,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | KeyPressMask);
    XSetInputFocus(dpy, _window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
}

int XRecorder::key_presses() {
    // The count grows only while the queue is drained, so presses still waiting are taken in
    // first.
    take();
    return _key_presses;
}

std::pair<int, int> XRecorder::pointer() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display(_dpy), DefaultRootWindow(display(_dpy)), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

void XRecorder::press_escape_in(unsigned long window) {
    Display* dpy = display(_dpy);
    // Key events go to whichever window has the focus when the server handles them, so this
    // request must precede the fake keys. The focus stays on that window afterwards.
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    const KeyCode escape = XKeysymToKeycode(dpy, XK_Escape);
    XTestFakeKeyEvent(dpy, escape, True, CurrentTime);
    XTestFakeKeyEvent(dpy, escape, False, CurrentTime);
    XSync(dpy, False);
}

void XRecorder::warp_pointer(int x, int y) {
    Display* dpy = display(_dpy);
    // With the root as destination, x and y are absolute screen positions; with None they would be
    // offsets from the present one.
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XSync(dpy, False);
}

}  // namespace velquin::e2e
