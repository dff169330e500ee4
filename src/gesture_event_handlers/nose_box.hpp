#pragma once
// Shows the nose box on the camera view and moves its centre through the shared configuration
// copy, where the nose events read it every frame.
#include <memory>
#include <optional>

#include "gesture_event_handlers/handler_support.hpp"
#include "gesture_event_handlers/trigger_adapter.hpp"

namespace velquin {

class MonitorTracker;

class NoseBox {
public:
    // Shows the box at the configured centre at once, without a nose point.
    NoseBox(ViewAccess view, std::shared_ptr<MonitorTracker> monitor_tracker);

    void update_nose_box(std::optional<Point2> nose_point = std::nullopt);
    void remove_nose_box();
    // Writes the centre into the shared copy (not saved), as numbers.
    void update_nose_box_centre(Point2 nose_box_centre);

private:
    ViewAccess _view;
    double _nose_box_size;
    double nose_box_centre_X;
    double nose_box_centre_Y;
};

}  // namespace velquin
