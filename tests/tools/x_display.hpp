#pragma once
// What the window tests ask of the X display, kept apart so no test includes Xlib's macros.
#include <string>

#include <opencv2/core.hpp>

namespace velquin::test {

class XDisplay {
public:
    XDisplay();  // opens $DISPLAY; ok() tells whether that worked
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    // The shown (mapped) window with this exact title, or 0.
    unsigned long find(const std::string& title);
    // Whether its _NET_WM_STATE holds _NET_WM_STATE_ABOVE.
    bool above(unsigned long window);
    // The window's size in pixels (width, height), and what it shows, as BGR pixels.
    cv::Size size(unsigned long window);
    cv::Mat capture(unsigned long window);
    // What a window manager sends when the user clicks the close button.
    void send_delete_window(unsigned long window);

private:
    void* dpy_ = nullptr;
};

}  // namespace velquin::test
