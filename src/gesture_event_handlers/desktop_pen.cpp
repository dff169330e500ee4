/*
 * Steers the mouse pointer from camera points and puts pen contacts where the pointer stands.
 * move_cursor only places the pointer, and the pen calls read the position back from it, so a
 * drawn stroke needs press, then move_cursor and update_pen in turn, then release. Pressure and
 * eraser choice are kept between calls and handed over with the next pen call that takes them.
 */
#include "gesture_event_handlers/desktop_pen.hpp"

#include <algorithm>

#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/handler_support.hpp"

namespace velquin {

namespace {
// The pen's scale has no negative pressures.
std::uint32_t pressure_value(int pressure) { return static_cast<std::uint32_t>(std::max(0, pressure)); }
}  // namespace

DesktopPenInput::DesktopPenInput(std::shared_ptr<AreaOfInterest> aoi, int Pressure, bool Erase)
    : _cursor(),
      _pen(),
      _pressure(pressure_value(Pressure)),
      _erase(Erase),
      _x_smoother(shared_config().integer("handlers/mouse/smoothing")),
      _y_smoother(shared_config().integer("handlers/mouse/smoothing")),
      _aoi(std::move(aoi)) {
    platform::PacedInput::set_fail_safe(false);
}

void DesktopPenInput::restart_pointer() {
    _x_smoother.clear();
    _y_smoother.clear();
}

// Smoothing runs after the mapping, on each axis separately, so the averaged values are already in
// the units set_position takes.
void DesktopPenInput::move_cursor(double cam_x, double cam_y) {
    auto [x, y] = _aoi->convert_xy(cam_x, cam_y);
    const double sx = _x_smoother.smooth(x);
    const double sy = _y_smoother.smooth(y);
    _cursor.set_position(sx, sy);
}

// The eraser choice goes out with tap and press only; update_pen passes just position and
// pressure.
void DesktopPenInput::tap() { _pen.pentap(_cursor.position(), _pressure, _erase); }
void DesktopPenInput::press() { _pen.pendown(_cursor.position(), _pressure, _erase); }
void DesktopPenInput::release() { _pen.penup(_cursor.position()); }
void DesktopPenInput::update_pen() { _pen.update_pen_info(_cursor.position(), _pressure); }
// Sends nothing by itself. A negative value is stored as 0: -20 gives 0, 300 stays 300.
void DesktopPenInput::update_pressure(int pressure) { _pressure = pressure_value(pressure); }
void DesktopPenInput::eraser_activate() { _erase = true; }
void DesktopPenInput::eraser_deactivate() { _erase = false; }

}  // namespace velquin
