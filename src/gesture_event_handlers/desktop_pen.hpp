#pragma once
// Pen input at the mouse pointer, with a pressure and an eraser choice kept between calls; the
// pointer itself is steered through the area of interest.
#include <cstdint>
#include <memory>

#include "gesture_event_handlers/pen_input.hpp"
#include "gesture_event_handlers/smoother.hpp"
#include "platform/input_layers.hpp"

namespace velquin {

class AreaOfInterest;

class DesktopPenInput {
public:
    // Creates the pen device and switches off the paced input layer's corner fail-safe for the
    // whole process.
    explicit DesktopPenInput(std::shared_ptr<AreaOfInterest> aoi, int Pressure = 500, bool Erase = false);

    void move_cursor(double cam_x, double cam_y);
    // A mode that moves this pointer is mapped in: smoothing starts afresh at the next point.
    void restart_pointer();
    void tap();
    void press();
    void release();
    void update_pen();
    void update_pressure(int pressure);
    void eraser_activate();
    void eraser_deactivate();

private:
    platform::MouseController _cursor;
    Pen _pen;
    std::uint32_t _pressure;
    bool _erase;
    Smoother _x_smoother;
    Smoother _y_smoother;
    std::shared_ptr<AreaOfInterest> _aoi;
};

}  // namespace velquin
