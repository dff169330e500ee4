/*
 * Drives walking in place: keys held while walking, the walking count, and the circles of the
 * extremity targets. WalkingDisplays puts both overlays up and takes them down, and each of the
 * two handlers owns one with its own set of circle names. The plain handler works with one current
 * key and leaves the extremity targets without keys; the game variant holds a list of keys and
 * lets a target carry a key of its own. Keys pressed by a trigger stay down until the matching
 * release call names them again.
 */
#include "gesture_event_handlers/extremity_walking.hpp"

namespace velquin {

WalkingDisplays::WalkingDisplays(std::shared_ptr<ExerciseDisplay> exercise_display,
                                 std::shared_ptr<ExtremityCircles> extremity_circles, std::vector<std::string> circles)
    : _extremity_circles(std::move(extremity_circles)),
      _exercise_display(std::move(exercise_display)),
      _circle_names(std::move(circles)) {}

// Each overlay has its own flag, set only after its call returns. If the second call throws, the
// next set_displays leaves the circles alone and tries the exercise display again.
void WalkingDisplays::set_displays() {
    if (!_circles_displaying) {
        _extremity_circles->set_extremity_circles_dict(_circle_names);
        _circles_displaying = true;
    }
    if (!_exercises_displaying) {
        _exercise_display->set_exercise_display(std::vector<std::string>{"walking"});
        _exercises_displaying = true;
    }
}

// The displays are shared with other handlers, so an overlay is emptied only if this object put it
// up.
void WalkingDisplays::clear_display() {
    if (_circles_displaying) {
        _extremity_circles->clear_extremity_circles();
        _circles_displaying = false;
    }
    if (_exercises_displaying) {
        _exercise_display->clear_exericse_display();
        _exercises_displaying = false;
    }
}

namespace {
// Matches anywhere in the name: "left_walking" counts, "arm_left" does not.
bool names_walking(const std::string& name) { return name.find("walking") != std::string::npos; }
}  // namespace

// ---- plain walking

ExtremityWalkingActions::ExtremityWalkingActions(std::shared_ptr<ExerciseDisplay> exercise_display,
                                                 std::shared_ptr<ExtremityCircles> extremity_circles)
    : _displays(std::move(exercise_display), std::move(extremity_circles), {"up", "arm_left", "arm_right"}) {}

void ExtremityWalkingActions::walking_trigger_action(int repeats, const Value& current_key) {
    _keyboard.key_down(current_key);
    _displays._exercise_display->update_exercise_repeats("walking", repeats);
}

// Names containing "walking" are skipped, as this handler shows no circle for them; their key
// travels through the walking calls instead.
void ExtremityWalkingActions::extremity_trigger_action(const std::string& extremity_name, int repeats) {
    if (names_walking(extremity_name)) return;
    _displays._extremity_circles->update_extremity_circle(extremity_name, repeats, true);
}

void ExtremityWalkingActions::held_action(const Value& current_key) { _keyboard.key_down(current_key); }

void ExtremityWalkingActions::extremity_release_action(const std::string& extremity_name, int repeats) {
    if (names_walking(extremity_name)) return;
    _displays._extremity_circles->update_extremity_circle(extremity_name, repeats, false);
}

// Sends the key up only; the count stays on show until clear_display or the next update.
void ExtremityWalkingActions::walking_release_action(const Value& current_key) { _keyboard.key_up(current_key); }

// ---- game variant

GamingExtremityWalkingActions::GamingExtremityWalkingActions(std::shared_ptr<ExerciseDisplay> exercise_display,
                                                             std::shared_ptr<ExtremityCircles> extremity_circles)
    : _displays(std::move(exercise_display), std::move(extremity_circles),
                {"left_walking", "right_walking", "up_walking", "down_walking", "start_key", "quit_key"}) {}

// The keys are sent in list order, but each distinct key has its own send order, so two different
// keys may arrive in either order.
void GamingExtremityWalkingActions::walking_trigger_action(int walking_repeats, const std::vector<Value>& key_list) {
    _displays._exercise_display->update_exercise_repeats("walking", walking_repeats);
    for (const auto& key : key_list) _keyboard.key_down(key);
}

// Unlike the plain handler, walking names are not filtered out, because left_walking and its like
// have circles here.
void GamingExtremityWalkingActions::extremity_trigger_action(const std::string& extremity_name, int repeats,
                                                             const Value& key) {
    _displays._extremity_circles->update_extremity_circle(extremity_name, repeats, true);
    // A target without a key only lights its circle. Sending null would press nothing, yet still
    // start a sender thread and run the layer's pause.
    if (!key.is_null()) _keyboard.key_down(key);
}

void GamingExtremityWalkingActions::held_action(const std::vector<Value>& key_list) {
    for (const auto& key : key_list) _keyboard.key_down(key);
}

// Expects the key given at the trigger; passing null here dims the circle but leaves a pressed key
// down.
void GamingExtremityWalkingActions::extremity_release_action(const std::string& extremity_name, int repeats,
                                                             const Value& key) {
    _displays._extremity_circles->update_extremity_circle(extremity_name, repeats, false);
    if (!key.is_null()) _keyboard.key_up(key);
}

// The list has to cover every key pressed by walking_trigger_action and held_action. If the
// direction changed in between, the keys of the old list need their own release.
void GamingExtremityWalkingActions::walking_release_action(const std::vector<Value>& key_list) {
    for (const auto& key : key_list) _keyboard.key_up(key);
}

}  // namespace velquin
