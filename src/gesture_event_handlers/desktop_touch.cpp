/*
 * Steers the mouse pointer with one hand and issues touch contacts from the pointer's position,
 * with an optional second contact from the other hand. Camera points of both hands pass through
 * the same area of interest, but each hand and axis has its own smoother, so the two paths never
 * mix. The touch calls read the pointer back, so move_cursor has to come before them for the
 * contact to follow the hand.
 */
#include "gesture_event_handlers/desktop_touch.hpp"

#include <cmath>

#include "core/whole_number.hpp"
#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/handler_support.hpp"

namespace velquin {

using platform::POINT;

DesktopTouch::DesktopTouch(std::shared_ptr<AreaOfInterest> aoi)
    : _aoi(std::move(aoi)),
      _touch(shared_config().integer("handlers/touch/radius")),
      _mouse(),
      _mouse_x_smoother(shared_config().integer("handlers/touch/smoothing")),
      _mouse_y_smoother(shared_config().integer("handlers/touch/smoothing")),
      _off_hand_x_smoother(shared_config().integer("handlers/touch/smoothing")),
      _off_hand_y_smoother(shared_config().integer("handlers/touch/smoothing")) {
    platform::PacedInput::set_fail_safe(false);
}

std::pair<double, double> DesktopTouch::_smooth_mouse(double x, double y) {
    return {_mouse_x_smoother.smooth(x), _mouse_y_smoother.smooth(y)};
}

std::pair<double, double> DesktopTouch::_smooth_off_hand(double x, double y) {
    return {_off_hand_x_smoother.smooth(x), _off_hand_y_smoother.smooth(y)};
}

// Clears the off hand's smoothers along with the pointer's, so neither contact is drawn toward
// points from before the restart.
void DesktopTouch::restart_pointer() {
    for (Smoother* s : {&_mouse_x_smoother, &_mouse_y_smoother, &_off_hand_x_smoother, &_off_hand_y_smoother})
        s->clear();
}

void DesktopTouch::move_cursor(double cam_x, double cam_y) {
    auto [x, y] = _aoi->convert_xy(cam_x, cam_y);
    auto [sx, sy] = _smooth_mouse(x, y);
    _mouse.set_position(sx, sy);
}

void DesktopTouch::tap() { _touch.update({_mouse.position()}, false); }

// The pointer comes first in the list in both cases, which keeps the steering hand at contact 0
// whether or not the second point is present.
void DesktopTouch::press(std::optional<Point2> off_hand_coords) {
    if (!off_hand_coords) {
        _touch.update({_mouse.position()}, true);
        return;
    }
    auto [x, y] = _aoi->convert_xy((*off_hand_coords)[0], (*off_hand_coords)[1]);
    auto [sx, sy] = _smooth_off_hand(x, y);
    // A touch point holds whole pixels, so the smoothed doubles are converted here.
    const POINT off_hand{saturating_int(sx), saturating_int(sy)};
    _touch.update({_mouse.position(), off_hand}, true);
}

void DesktopTouch::release() { _touch.touchup(_mouse.position()); }

void DesktopTouch::singletap() { _touch.singletap(_mouse.position()); }

}  // namespace velquin
