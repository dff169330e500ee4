/*
 * Turns exercise events into key and click sends and keeps the shown repeat counts in step. Sends
 * go out on sender threads, while the display is updated on the calling thread. A key_down
 * exercise holds its key from trigger through held to release, so each trigger needs a matching
 * release_action with the same key.
 */
#include "gesture_event_handlers/exercise_actions.hpp"

#include <iostream>

#include "core/errors.hpp"
#include "tools/config.hpp"

namespace velquin {

ExerciseActions::ExerciseActions(std::shared_ptr<ExerciseDisplay> exercise_display)
    : _exercise_display(std::move(exercise_display)) {}

void ExerciseActions::trigger_action(const std::string& exercise, bool matching_count, const std::string& action_type,
                                     int repeats, const Value& key) {
    // The key goes down without waiting for matching_count. With key_press, a call where
    // matching_count is false sends nothing and only updates the count.
    if (action_type == "key_down")
        _keyboard.key_down(key);
    else if (matching_count && action_type == "key_press")
        _keyboard.key_press(key);
    else if (matching_count && action_type == "left_click")
        _clicker.left_click();
    else if (matching_count && action_type == "right_click")
        _clicker.right_click();
    _exercise_display->update_exercise_repeats(exercise, repeats);
}

void ExerciseActions::held_action(const std::string& action_type, const Value& key) {
    if (action_type == "key_down") _keyboard.key_down(key);
}

void ExerciseActions::release_action(const std::string& action_type, const Value& key) {
    std::cout << "RELEASED" << std::endl;
    if (action_type == "key_down") _keyboard.key_up(key);
}

void ExerciseActions::set_exercise_display(std::optional<std::vector<std::string>> exercises) {
    // Repeated calls return here, so counts already on show are not reset to 0 by another call.
    if (_exercises_displaying) return;
    if (!exercises) {
        auto& config = Config::instance();
        const Value mode = config.get_data("modules/body/mode");
        if (!mode.is_string()) throw TypeError({"modules/body/mode must be a text, not", mode.dump()});
        const Value table = config.get_data("body_gestures/exercises/" + mode.get<std::string>());
        exercises.emplace();
        for (const auto& [name, record] : table.items()) {
            // One record without the entry stops the whole call before the display is touched; the
            // flag stays false, so a later call tries again.
            if (!record.is_object() || !record.contains("activated")) throw KeyError("activated");
            const Value& activated = record["activated"];
            // Only a real boolean true selects the exercise; a text "true" or a 1 does not.
            if (activated.is_boolean() && activated.get<bool>()) exercises->push_back(name);
        }
    }
    _exercise_display->set_exercise_display(std::move(exercises));
    _exercises_displaying = true;
}

void ExerciseActions::clear_exercise_display() {
    _exercise_display->clear_exericse_display();
    _exercises_displaying = false;
}

}  // namespace velquin
