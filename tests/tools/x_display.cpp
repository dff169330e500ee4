/*
 * Finds windows by title over an Xlib connection, then reads their state and pixels or sends them
 * a close message. `find` walks the window tree from the root and returns an id, 0 for none, which
 * the caller hands to the other methods. They all share the connection opened by the constructor,
 * so it must have opened before any of them is called. Only `find` swaps in an error handler, so
 * an id given to the others must still name a live window.
 */
#include "x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velquin::test {

namespace {

Display* display(void* p) { return static_cast<Display*>(p); }

// Xlib ignores the returned value; simply returning lets the failed request report its failure to
// its caller.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Searches depth first, testing a window before its children. A window with the right title that
// is not viewable does not end the search, which goes on below it and then among its siblings.
Window find_in(Display* dpy, Window parent, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(dpy, parent, &name) && name) {
        bool match = title == name;
        XFree(name);
        XWindowAttributes attributes{};
        // A destroyed window can linger unmapped until the window library's next event round.
        if (match && XGetWindowAttributes(dpy, parent, &attributes) && attributes.map_state == IsViewable)
            return parent;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = find_in(dpy, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

XDisplay::XDisplay() : dpy_(XOpenDisplay(nullptr)) {}

XDisplay::~XDisplay() {
    if (dpy_) XCloseDisplay(display(dpy_));
}

unsigned long XDisplay::find(const std::string& title) {
    Display* dpy = display(dpy_);
    XSync(dpy, False);
    // Other tests' windows come and go during the walk: one gone before its name was read is
    // skipped, where Xlib's own handler would end the whole test program.
    auto* previous = XSetErrorHandler(ignore_error);
    const Window found = find_in(dpy, DefaultRootWindow(dpy), title);
    // Requests are buffered and their errors arrive later. This sync brings in those of the walk
    // while the ignoring handler is still set; the sync before the swap likewise leaves earlier
    // errors to the previous handler.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return found;
}

bool XDisplay::above(unsigned long window) {
    Display* dpy = display(dpy_);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom wanted = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    // Reads at most 64 atoms and leaves the property in place. A window without the property still
    // yields Success but no data, hence the second condition.
    if (XGetWindowProperty(dpy, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return false;
    bool found = false;
    // Xlib hands out 32-bit format items as an array of longs, 8 bytes each on 64-bit Linux, which
    // matches Atom; stepping through them as 32-bit integers would misread them.
    for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
    XFree(data);
    return found;
}

cv::Size XDisplay::size(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display(dpy_), window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

cv::Mat XDisplay::capture(unsigned long window) {
    const cv::Size s = size(window);
    if (s.area() == 0) return {};
    XImage* image = XGetImage(display(dpy_), window, 0, 0, static_cast<unsigned>(s.width),
                              static_cast<unsigned>(s.height), AllPlanes, ZPixmap);
    if (!image) return {};
    cv::Mat out(s, CV_8UC3);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Each mask is shifted down by its count of trailing zeros: with a red mask of
            // 0xff0000, pixel 0x123456 gives 0x12. Blue goes first because the result is BGR. The
            // masks must be non-zero and eight bits wide for this to hold.
            out.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask)),
                                                static_cast<uchar>((p & image->green_mask) >> __builtin_ctzl(image->green_mask)),
                                                static_cast<uchar>((p & image->red_mask) >> __builtin_ctzl(image->red_mask)));
        }
    }
    XDestroyImage(image);
    return out;
}

void XDisplay::send_delete_window(unsigned long window) {
    Display* dpy = display(dpy_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is the one that must react to the close.
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    // The event is only queued until now; the flush sends it without waiting for an answer.
    XFlush(dpy);
}

}  // namespace velquin::test
