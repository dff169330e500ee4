/*
 * Turns hand positions and gesture speeds into pointer moves, clicks and wheel turns. BaseMouse
 * sends these through _mouse, and its subclasses differ in how move_cursor finds the target.
 * DesktopMouse maps fractions to a pixel and sets the smoothed position outright. AOIMouse sends
 * relative moves alone, adding a push near the edges, so it keeps the last averaged point in
 * _cursor_xy and needs restart_pointer to tie that point to the real pointer again.
 */
#include "gesture_event_handlers/desktop_mouse.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/whole_number.hpp"
#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/handler_support.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "platform/keys.hpp"

namespace velquin {

using platform::Button;

namespace {
int trunc_int(double v) { return saturating_int(v); }
}  // namespace

// MOUSEEVENTF_MOVE without the absolute flag makes dx and dy an offset from the present pointer,
// not a position. Fractions are cut toward zero, so 0.9 moves nothing.
void set_pos(double dx, double dy) {
    std::uint32_t extra = 0;  // dwExtraInfo points at a zero that outlives the call
    platform::MOUSEINPUT m;
    m.dx = trunc_int(dx);
    m.dy = trunc_int(dy);
    m.dwFlags = platform::MOUSEEVENTF_MOVE;
    m.dwExtraInfo = reinterpret_cast<std::uintptr_t>(&extra);
    platform::current_platform().SendInput(platform::Layer::system, "", platform::INPUT::mouse(m));
}

BaseMouse::BaseMouse()
    : _mouse(),
      _mouse_buffer_x(static_cast<std::size_t>(_mouse_smoothing), 0.0),
      _mouse_buffer_y(static_cast<std::size_t>(_mouse_smoothing), 0.0),
      _mouse_x_smoother(shared_config().integer("handlers/mouse/smoothing")),
      _mouse_y_smoother(shared_config().integer("handlers/mouse/smoothing")),
      _zoom_smoother(shared_config().integer("handlers/zoom/smoothing")),
      _zoom_multiplier(shared_config().number("handlers/zoom/speed")),
      _scroll_multiplier(shared_config().number("handlers/scroll/speed")),
      _cursorMode(shared_config().text("modules/hand/dom_hand")) {}

std::pair<double, double> BaseMouse::_smooth_mouse(double x, double y) {
    return {_mouse_x_smoother.smooth(x), _mouse_y_smoother.smooth(y)};
}

void BaseMouse::move_cursor_pixel(double pixel_x, double pixel_y) {
    auto [sx, sy] = _smooth_mouse(pixel_x, pixel_y);
    _mouse.set_position(sx, sy);
}

// Without this, points from before a pause would still weigh on the first new position.
void BaseMouse::restart_pointer() {
    _mouse_x_smoother.clear();
    _mouse_y_smoother.clear();
}

void BaseMouse::move_cursor_relative(double change_x, double change_y) { _mouse.move(change_x, change_y); }

void BaseMouse::left_click() { _mouse.click(Button::left, 1); }
void BaseMouse::left_press() { _mouse.press(Button::left); }
void BaseMouse::left_release() { _mouse.release(Button::left); }
void BaseMouse::right_click() { _mouse.click(Button::right, 1); }
void BaseMouse::right_press() { _mouse.press(Button::right); }
void BaseMouse::right_release() { _mouse.release(Button::right); }
void BaseMouse::double_click() { _mouse.click(Button::left, 2); }

void BaseMouse::scroll(double speed) { _mouse.scroll(0, speed * _scroll_multiplier); }

void BaseMouse::zoom(double speed) {
    // At a steady 0.4 of a notch per call, the first two calls return below without touching the
    // keyboard and the third turns one notch.
    const double amount = _zoom_smoother.smooth(speed * _zoom_multiplier);
    // Ctrl alone is a shortcut of its own on common desktops (showing the pointer): it goes down
    // only around a turn of whole notches, and what is left of a notch waits for the next frame.
    const int notches = _zoom_notches.add(platform::MouseController::wheel_delta(amount));
    if (notches == 0) return;
    platform::KeyboardController keyboard;
    // Destroyed before the keyboard it was made from and after the wheel turn, as locals go in
    // reverse order.
    platform::KeyboardController::Pressed ctrl(keyboard, {platform::VirtualKey{platform::VK_CONTROL}});
    _mouse.scroll(0, notches);
}

DesktopMouse::DesktopMouse(std::shared_ptr<MonitorTracker> monitor_tracker)
    : _monitor_tracker(std::move(monitor_tracker)) {}

void DesktopMouse::move_cursor(double screen_precent_x, double screen_precent_y) {
    auto [px, py] = _monitor_tracker->convert_xy(screen_precent_x, screen_precent_y);
    move_cursor_pixel(px, py);
}

AOIMouse::AOIMouse(std::shared_ptr<AreaOfInterest> aoi) : _aoi(std::move(aoi)) {}

void AOIMouse::restart_pointer() {
    BaseMouse::restart_pointer();
    // The buffers can't be refilled here, because the mapped point is known only at the next
    // move_cursor.
    _restarting = true;
}

void AOIMouse::move_cursor(double x, double y) {
    // A hand partly outside the frame gives fractions outside 0..1; pushing on those would point
    // away from the edge, so the push works on the fraction clamped to the frame.
    const double cam_x = std::clamp(x, 0.0, 1.0);
    const double cam_y = std::clamp(y, 0.0, 1.0);
    // The bounds are on a 640 by 480 scale, whatever the camera's size. For "Left", cam_x 0.5
    // gives 320, above 250, so the pointer is pushed right by 35. From 100 to 250 there is no
    // push. It repeats on each call, so a resting hand keeps the pointer drifting.
    const double fx = cam_x * 640;
    if (_cursorMode == "Left") {
        if (fx > 250)
            set_pos(trunc_int(cam_x * 70), 0);
        else if (fx < 100)
            set_pos(-trunc_int(cam_x * 70), 0);
    } else if (_cursorMode == "Right") {
        if (fx > 540)
            set_pos(trunc_int(cam_x * 70), 0);
        else if (fx < 390)
            set_pos(-trunc_int(cam_x * 70), 0);
    }
    const double fy = cam_y * 480;
    if (fy > 160)
        set_pos(0, trunc_int(cam_y * 70));
    else if (fy < 90)
        set_pos(0, -trunc_int(cam_y * 70));

    // Takes the unclamped fractions, since convert_xy clamps for itself.
    auto [px, py] = _aoi->convert_xy(x, y);
    if (_restarting) {
        // Starting from zeros would add the whole mapped point to wherever the pointer was.
        std::fill(_mouse_buffer_x.begin(), _mouse_buffer_x.end(), px);
        std::fill(_mouse_buffer_y.begin(), _mouse_buffer_y.end(), py);
        // The first move is then measured from the real pointer: at 500 with a mapped point of
        // 800, it is 300.
        const platform::POINT at = _mouse.position();
        _cursor_xy = {at.x, at.y};
        _restarting = false;
    }
    const std::array<int, 2> old = _cursor_xy;
    // One value in and the oldest out keeps the length fixed. With 4 values, a jump of 100 is
    // spread as 25 over each of 4 calls.
    _mouse_buffer_x.push_back(px);
    _mouse_buffer_x.erase(_mouse_buffer_x.begin());
    _mouse_buffer_y.push_back(py);
    _mouse_buffer_y.erase(_mouse_buffer_y.begin());
    double sum_x = 0, sum_y = 0;
    for (double v : _mouse_buffer_x) sum_x += v;
    for (double v : _mouse_buffer_y) sum_y += v;
    const int mx = trunc_int(sum_x / static_cast<double>(_mouse_buffer_x.size()));
    const int my = trunc_int(sum_y / static_cast<double>(_mouse_buffer_y.size()));
    // Holds the averaged point without the pushes, so the next difference does not cancel them.
    // Subtracting whole numbers also keeps rounding from adding up over many calls.
    _cursor_xy = {mx, my};
    set_pos(mx - old[0], my - old[1]);
}

}  // namespace velquin
