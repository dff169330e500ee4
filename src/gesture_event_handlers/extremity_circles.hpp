#pragma once
// The extremity targets as circles in the camera view: position, activated, repeat count,
// pushed whole to the circles overlay after every change. Shared by the extremity actions and
// both walking handlers.
#include <optional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/handler_support.hpp"

namespace velquin {

class ExtremityCircles {
public:
    explicit ExtremityCircles(ViewAccess view);

    // One circle per name, deactivated at 0, at the positions read now from
    // body_gestures/extremity_triggers. With none, the names and positions read last are
    // shown again (RuntimeError when no names were ever given).
    void set_extremity_circles_dict(std::optional<std::vector<std::string>> activated_extremities = std::nullopt);
    // The shown circle of that name becomes (its position, activated, repeats) and the map is
    // pushed. A name without a circle has no position to draw at: nothing changes.
    void update_extremity_circle(const std::string& extremity, int repeats = 0, bool activated = false);
    // Pushes an empty map; the circles themselves are kept.
    void clear_extremity_circles();

    // [x, y] of the circle shown under that name, or none.
    std::optional<Value> _get_extremity_circle_coords(const std::string& extremity) const;

private:
    void _set_extremity_coordinates(const std::optional<std::vector<std::string>>& activated_extremities);
    void push(const Value& circles);

    ViewAccess _view;
    // name -> [[x, y], activated, repeats]
    Value _extremity_circles_dict = Value::object();
    // name -> stored coordinates; none until names are given
    std::optional<Value> _extremity_coordinates;
};

}  // namespace velquin
