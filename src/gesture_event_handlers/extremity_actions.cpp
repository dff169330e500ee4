/*
 * Links extremity targets to their circles and to key or click sends. Entering a target lights its
 * circle, and leaving it dims the circle. A key_down action spans the whole stay, while a
 * key_press or click goes out once, on leaving. The circle is updated before any key is sent in
 * both directions.
 */
#include "gesture_event_handlers/extremity_actions.hpp"

#include "tools/config.hpp"

namespace velquin {

ExtremityActions::ExtremityActions(std::shared_ptr<ExtremityCircles> extremity_circles)
    : _extremity_circles(std::move(extremity_circles)) {}

// For key_press and the clicks only the circle changes here; their send waits for release_action.
void ExtremityActions::trigger_action(const std::string& extremity, const std::string& action_type, int repeats,
                                      const Value& key) {
    _extremity_circles->update_extremity_circle(extremity, repeats, true);
    if (action_type == "key_down") _keyboard.key_down(key);
}

void ExtremityActions::held_action(const std::string& action_type, const Value& key) {
    if (action_type == "key_down") _keyboard.key_down(key);
}

// The key must be the one given to trigger_action, or the key that went down stays held.
void ExtremityActions::release_action(const std::string& extremity, const std::string& action_type, int repeats,
                                      const Value& key) {
    _extremity_circles->update_extremity_circle(extremity, repeats, false);
    if (action_type == "key_press")
        _keyboard.key_press(key);
    else if (action_type == "left_click")
        _clicker.left_click();
    else if (action_type == "right_click")
        _clicker.right_click();
    else if (action_type == "key_down")
        _keyboard.key_up(key);
}

void ExtremityActions::set_extremity_circles(std::optional<std::vector<std::string>> extremities) {
    // While circles are on show a new list is ignored; clear_extremity_circles has to come first
    // to change the set.
    if (_circles_displaying) return;
    if (!extremities) extremities = Config::instance().get_editor().get_activated_gesture_names("extremity_triggers");
    _extremity_circles->set_extremity_circles_dict(std::move(extremities));
    _circles_displaying = true;
}

void ExtremityActions::clear_extremity_circles() {
    _extremity_circles->clear_extremity_circles();
    _circles_displaying = false;
}

}  // namespace velquin
