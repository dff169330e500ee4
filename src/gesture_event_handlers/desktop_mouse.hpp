#pragma once
// The mouse handlers: absolute placement on the current monitor (DesktopMouse) or relative moves
// through the area of interest (AOIMouse), buttons, wheel scrolling and Ctrl+wheel zooming.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gesture_event_handlers/smoother.hpp"
#include "platform/input_layers.hpp"

namespace velquin {

class MonitorTracker;
class AreaOfInterest;

// Moves the pointer by (dx, dy) pixels, each truncated toward zero, with one relative mouse
// record sent outside every input layer. The system's answer is not examined.
void set_pos(double dx, double dy);

class BaseMouse {
public:
    BaseMouse();
    virtual ~BaseMouse() = default;

    void move_cursor_pixel(double pixel_x, double pixel_y);
    std::pair<double, double> _smooth_mouse(double x, double y);
    void move_cursor_relative(double change_x, double change_y);
    void left_click();
    void left_press();
    void left_release();
    void right_click();
    void right_press();
    void right_release();
    void double_click();
    void scroll(double speed);
    void zoom(double speed);
    // A mode that moves this pointer is mapped in: the next move starts the smoothing afresh
    // at the point the hand maps to, so the pointer goes there and no further.
    virtual void restart_pointer();

protected:
    platform::MouseController _mouse;
    std::array<int, 2> _cursor_xy{0, 0};
    int _mouse_smoothing = 5;
    std::vector<double> _mouse_buffer_x;
    std::vector<double> _mouse_buffer_y;
    Smoother _mouse_x_smoother;
    Smoother _mouse_y_smoother;
    Smoother _zoom_smoother;
    // Zoom sends whole notches only, so that Ctrl goes down only around a wheel turn.
    platform::WheelNotches _zoom_notches;
    double _zoom_multiplier;
    double _scroll_multiplier;
    std::string _cursorMode;
};

class DesktopMouse : public BaseMouse {
public:
    explicit DesktopMouse(std::shared_ptr<MonitorTracker> monitor_tracker);
    // Fractions of the current monitor's work area.
    void move_cursor(double screen_precent_x, double screen_precent_y);

private:
    std::shared_ptr<MonitorTracker> _monitor_tracker;
};

class AOIMouse : public BaseMouse {
public:
    explicit AOIMouse(std::shared_ptr<AreaOfInterest> aoi);
    // Fractions of the mirrored camera frame.
    void move_cursor(double x, double y);
    void restart_pointer() override;

private:
    std::shared_ptr<AreaOfInterest> _aoi;
    // The first move fills the buffers with its point and aims from where the pointer is.
    bool _restarting = true;
};

}  // namespace velquin
