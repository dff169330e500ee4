/*
 * Holds the extremity targets in two maps: the positions read from the configuration, and the
 * circles built from them with their state. Setting the circles rebuilds the second map from the
 * first, and updates then change only state, never position. The whole circle map is pushed each
 * time, so the overlay can draw from the latest push alone.
 */
#include "gesture_event_handlers/extremity_circles.hpp"

#include "core/errors.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

ExtremityCircles::ExtremityCircles(ViewAccess view) : _view(std::move(view)) {}

void ExtremityCircles::push(const Value& circles) {
    _view.update_display_element("extremity_circles_element", Value{{"extremity_circles_dict", circles}});
}

void ExtremityCircles::_set_extremity_coordinates(const std::optional<std::vector<std::string>>& names) {
    if (!names) return;
    // Emptied before the reads: if one of them throws, the old positions are gone and a later call
    // without names shows no circles instead of the previous ones.
    _extremity_coordinates = Value::object();
    Value coordinates = Value::object();
    for (const auto& name : *names) {
        const auto [x, y] = shared_config().pixel_position("body_gestures/extremity_triggers/" + name + "/coordinates");
        coordinates[name] = Value::array({x, y});
    }
    // Stored only once every name has been read, so a half-filled map is never kept.
    _extremity_coordinates = std::move(coordinates);
}

void ExtremityCircles::set_extremity_circles_dict(std::optional<std::vector<std::string>> activated_extremities) {
    _set_extremity_coordinates(activated_extremities);
    if (!_extremity_coordinates) throw RuntimeError("No extremity targets have been given to show");
    Value circles = Value::object();
    for (const auto& [name, xy] : _extremity_coordinates->items()) {
        if (!xy.is_array() || xy.size() != 2)
            throw ValueError({"The coordinates of " + name + " must hold exactly two values, not:", xy.dump()});
        circles[name] = Value::array({Value::array({xy[0], xy[1]}), false, 0});
    }
    _extremity_circles_dict = std::move(circles);
    push(_extremity_circles_dict);
}

std::optional<Value> ExtremityCircles::_get_extremity_circle_coords(const std::string& extremity) const {
    if (!_extremity_circles_dict.contains(extremity)) return std::nullopt;
    return _extremity_circles_dict[extremity][0];
}

// The entry is replaced whole, with its position carried over: [[40, 60], false, 0] updated with 3
// and true becomes [[40, 60], true, 3].
void ExtremityCircles::update_extremity_circle(const std::string& extremity, int repeats, bool activated) {
    const auto position = _get_extremity_circle_coords(extremity);
    if (!position) return;
    _extremity_circles_dict[extremity] = Value::array({*position, activated, repeats});
    push(_extremity_circles_dict);
}

void ExtremityCircles::clear_extremity_circles() { push(Value::object()); }

}  // namespace velquin
