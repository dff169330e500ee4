#pragma once
// The repeat counts of the exercises in use, pushed whole to the exercise overlay after every
// change. Shared by the exercise actions and both walking handlers.
#include <optional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/handler_support.hpp"

namespace velquin {

class ExerciseDisplay {
public:
    explicit ExerciseDisplay(ViewAccess view);

    // Shows every name of `exercises` at 0, in list order (a name twice gives one entry). With
    // none the list given last is shown again; TypeError when there was none.
    void set_exercise_display(std::optional<std::vector<std::string>> exercises = std::nullopt);
    // Sets one count (adding the name at the end when it is not shown) and pushes; nothing when
    // either is none.
    void update_exercise_repeats(const std::optional<std::string>& exercise, std::optional<int> repeats);
    // Pushes an empty map; the record itself is kept.
    void clear_exericse_display();

private:
    void push(const Value& repeats);

    ViewAccess _view;
    std::optional<std::vector<std::string>> _exercises;
    Value _exercise_repeats_dict = Value::object();
};

}  // namespace velquin
