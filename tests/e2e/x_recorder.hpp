#pragma once
// A plain X window over the whole screen that records the pointer events reaching it, and the
// core pointer's button and keyboard state. Kept apart so no test includes Xlib's macros.
#include <string>
#include <utility>
#include <vector>

namespace velquin::e2e {

struct PointerEvent {
    enum Kind { press, release, motion } kind;
    int button = 0;  // press and release: 1 = left
    int x = 0;
    int y = 0;
};

class XRecorder {
public:
    XRecorder();  // opens $DISPLAY and maps the window; ok() tells whether that worked
    ~XRecorder();
    XRecorder(const XRecorder&) = delete;
    XRecorder& operator=(const XRecorder&) = delete;

    bool ok() const { return _window != 0; }
    // Everything that arrived since the last call, in order.
    std::vector<PointerEvent> take();
    // Whether the left button is down now; whether any of the five buttons is.
    bool left_button_down();
    bool any_button_down();
    // The keycodes that the X server holds down now, whoever pressed them.
    std::vector<int> keys_down();
    // Lets go of every key and button held down (what a failed test may have left).
    void let_go_of_everything();
    // From now on the keys typed go to this window, which counts their presses.
    void take_keyboard_focus();
    // The key presses that reached it so far (pointer events waiting are dropped).
    int key_presses();
    void warp_pointer(int x, int y);
    // Where the pointer is, in root coordinates.
    std::pair<int, int> pointer();
    // Esc pressed and released with the keyboard's focus on `window`, as the user would.
    void press_escape_in(unsigned long window);
    int screen_width() const { return _width; }
    int screen_height() const { return _height; }

private:
    void* _dpy = nullptr;
    unsigned long _window = 0;
    int _width = 0;
    int _height = 0;
    int _key_presses = 0;
};

}  // namespace velquin::e2e
