#pragma once
// Actions of the two walking events: walking on the spot holds keys down (scan codes), and the
// walking count and target circles are kept up to date in the shared displays.
#include <memory>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/directx_actions.hpp"
#include "gesture_event_handlers/exercise_display.hpp"
#include "gesture_event_handlers/extremity_circles.hpp"

namespace velquin {

// What both walking handlers do with the two displays: each shown once until it is cleared.
class WalkingDisplays {
public:
    WalkingDisplays(std::shared_ptr<ExerciseDisplay> exercise_display,
                    std::shared_ptr<ExtremityCircles> extremity_circles, std::vector<std::string> circles);
    void set_displays();
    void clear_display();

    std::shared_ptr<ExtremityCircles> _extremity_circles;
    std::shared_ptr<ExerciseDisplay> _exercise_display;
    bool _circles_displaying = false;
    bool _exercises_displaying = false;

private:
    std::vector<std::string> _circle_names;
};

// Plain walking: one key, chosen by the event, per call.
class ExtremityWalkingActions {
public:
    ExtremityWalkingActions(std::shared_ptr<ExerciseDisplay> exercise_display,
                            std::shared_ptr<ExtremityCircles> extremity_circles);

    void set_displays() { _displays.set_displays(); }
    void walking_trigger_action(int repeats, const Value& current_key);
    // Names holding "walking" anywhere are ignored; never sends a key.
    void extremity_trigger_action(const std::string& extremity_name, int repeats);
    void held_action(const Value& current_key);
    void extremity_release_action(const std::string& extremity_name, int repeats);
    void walking_release_action(const Value& current_key);
    // Sends no key.
    void clear_display() { _displays.clear_display(); }

    const WalkingDisplays& displays() const { return _displays; }

private:
    WalkingDisplays _displays;
    directx_actions::Keyboard _keyboard;
};

// The game variant: lists of keys, and a key of its own for each button target.
class GamingExtremityWalkingActions {
public:
    GamingExtremityWalkingActions(std::shared_ptr<ExerciseDisplay> exercise_display,
                                  std::shared_ptr<ExtremityCircles> extremity_circles);

    void set_displays() { _displays.set_displays(); }
    void walking_trigger_action(int walking_repeats, const std::vector<Value>& key_list);
    // A key that is not none goes down after the circle was updated.
    void extremity_trigger_action(const std::string& extremity_name, int repeats, const Value& key = nullptr);
    void held_action(const std::vector<Value>& key_list);
    void extremity_release_action(const std::string& extremity_name, int repeats, const Value& key = nullptr);
    void walking_release_action(const std::vector<Value>& key_list);
    void clear_display() { _displays.clear_display(); }

    const WalkingDisplays& displays() const { return _displays; }

private:
    WalkingDisplays _displays;
    directx_actions::Keyboard _keyboard;
};

}  // namespace velquin
