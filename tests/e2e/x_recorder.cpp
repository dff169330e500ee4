#include "e2e/x_recorder.hpp"

#include <X11/Xlib.h>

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
    do XWindowEvent(dpy, w, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    _window = w;
    take();
}

XRecorder::~XRecorder() {
    if (!_dpy) return;
    if (_window) XDestroyWindow(display(_dpy), _window);
    XCloseDisplay(display(_dpy));
}

std::vector<PointerEvent> XRecorder::take() {
    Display* dpy = display(_dpy);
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
    }
    return out;
}

bool XRecorder::left_button_down() {
    Display* dpy = display(_dpy);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & Button1Mask) != 0;
}

void XRecorder::warp_pointer(int x, int y) {
    Display* dpy = display(_dpy);
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XSync(dpy, False);
}

}  // namespace velquin::e2e
