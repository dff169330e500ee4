#pragma once
// Actions of the extremity-trigger events: the target's circle, and for a key-down target the
// key held while the target is reached; taps and clicks happen when the target is left.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/directx_actions.hpp"
#include "gesture_event_handlers/extremity_circles.hpp"

namespace velquin {

class ExtremityActions {
public:
    explicit ExtremityActions(std::shared_ptr<ExtremityCircles> extremity_circles);

    // Circle activated with `repeats`; "key_down": the key down.
    void trigger_action(const std::string& extremity, const std::string& action_type, int repeats = 0,
                        const Value& key = nullptr);
    // "key_down": the key down again.
    void held_action(const std::string& action_type, const Value& key = nullptr);
    // Circle deactivated with `repeats`; then a tap, a click or (for "key_down") the key up.
    void release_action(const std::string& extremity, const std::string& action_type, int repeats = 0,
                        const Value& key = nullptr);
    // Shows the circles (for none: every activated trigger), once until clear_extremity_circles.
    void set_extremity_circles(std::optional<std::vector<std::string>> extremities = std::nullopt);
    void clear_extremity_circles();

private:
    std::shared_ptr<ExtremityCircles> _extremity_circles;
    directx_actions::Keyboard _keyboard;
    directx_actions::Clicker _clicker;
    bool _circles_displaying = false;
};

}  // namespace velquin
