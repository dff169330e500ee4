#pragma once
// Actions of the exercise events: a key or click, in the form games read, for each counted
// repetition, and the repeat counts in the shared exercise display.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/directx_actions.hpp"
#include "gesture_event_handlers/exercise_display.hpp"

namespace velquin {

class ExerciseActions {
public:
    explicit ExerciseActions(std::shared_ptr<ExerciseDisplay> exercise_display);

    // "key_press", "left_click", "right_click" act only when matching_count is true; "key_down"
    // always; anything else does nothing. The shown count becomes `repeats` in every case.
    void trigger_action(const std::string& exercise, bool matching_count, const std::string& action_type,
                        int repeats = 0, const Value& key = nullptr);
    // "key_down": the key down again.
    void held_action(const std::string& action_type, const Value& key = nullptr);
    // Prints "RELEASED"; "key_down": the key up.
    void release_action(const std::string& action_type, const Value& key = nullptr);
    // Shows the exercises (for none: those activated in the current body mode), once until
    // clear_exercise_display.
    void set_exercise_display(std::optional<std::vector<std::string>> exercises = std::nullopt);
    void clear_exercise_display();

private:
    std::shared_ptr<ExerciseDisplay> _exercise_display;
    directx_actions::Keyboard _keyboard;
    directx_actions::Clicker _clicker;
    bool _exercises_displaying = false;
};

}  // namespace velquin
