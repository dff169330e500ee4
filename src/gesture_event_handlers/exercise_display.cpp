/*
 * Keeps a map from exercise name to repeat count and sends the whole map to the overlay on each
 * change, so the overlay needs no earlier state.
 */
#include "gesture_event_handlers/exercise_display.hpp"

#include "core/errors.hpp"

namespace velquin {

ExerciseDisplay::ExerciseDisplay(ViewAccess view) : _view(std::move(view)) {}

void ExerciseDisplay::push(const Value& repeats) {
    _view.update_display_element("exercise_display_element", Value{{"exericses_repeats_dict", repeats}});
}

void ExerciseDisplay::set_exercise_display(std::optional<std::vector<std::string>> exercises) {
    // Kept across calls, so that a call without a list can start the same exercises again at 0.
    if (exercises) _exercises = std::move(exercises);
    if (!_exercises) throw TypeError("No exercise list has been given to show");
    Value repeats = Value::object();
    for (const auto& name : *_exercises) repeats[name] = 0;
    _exercise_repeats_dict = std::move(repeats);
    push(_exercise_repeats_dict);
}

void ExerciseDisplay::update_exercise_repeats(const std::optional<std::string>& exercise, std::optional<int> repeats) {
    if (!exercise || !repeats) return;
    _exercise_repeats_dict[*exercise] = *repeats;
    push(_exercise_repeats_dict);
}

// The counts stay in the record, so a later update_exercise_repeats brings all of them back on
// screen.
void ExerciseDisplay::clear_exericse_display() { push(Value::object()); }

}  // namespace velquin
