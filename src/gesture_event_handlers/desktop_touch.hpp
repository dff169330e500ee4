#pragma once
// Touch input at the mouse pointer: the dominant hand steers the pointer through the area of
// interest, contact 0 lands where the pointer is, the off hand can add contact 1.
#include <memory>
#include <optional>

#include "gesture_event_handlers/smoother.hpp"
#include "gesture_event_handlers/touch_input.hpp"
#include "gesture_event_handlers/trigger_adapter.hpp"
#include "platform/input_layers.hpp"

namespace velquin {

class AreaOfInterest;

class DesktopTouch {
public:
    // Initialises touch injection and switches off the paced input layer's corner fail-safe
    // for the whole process.
    explicit DesktopTouch(std::shared_ptr<AreaOfInterest> aoi);

    void move_cursor(double cam_x, double cam_y);
    // A mode that moves this pointer is mapped in: smoothing starts afresh at the next point.
    void restart_pointer();
    void tap();
    // None: contact 0 follows the pointer; a camera point adds contact 1 there.
    void press(std::optional<Point2> off_hand_coords);
    void release();
    void singletap();

    std::pair<double, double> _smooth_mouse(double x, double y);
    std::pair<double, double> _smooth_off_hand(double x, double y);

private:
    std::shared_ptr<AreaOfInterest> _aoi;
    Touch _touch;
    platform::MouseController _mouse;
    Smoother _mouse_x_smoother;
    Smoother _mouse_y_smoother;
    Smoother _off_hand_x_smoother;
    Smoother _off_hand_y_smoother;
};

}  // namespace velquin
