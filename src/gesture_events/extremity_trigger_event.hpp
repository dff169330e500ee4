#pragma once
// One extremity target: reaching it triggers, staying on it holds at an interval, leaving it
// releases and counts a repetition.
#include <string>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class ExtremityTriggerEvent : public SimpleGestureEvent {
public:
    ExtremityTriggerEvent(std::string extremity_name, const EventContext& context);

    void update() override;
    void set_up() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

protected:
    void _check_state() override;

private:
    struct Info {
        bool state = false;
        bool activated = false;
        int repeats = 0;
        double triggered_time = 0;  // wall-clock time of the last trigger call
    };

    void _check_triggered();
    void _check_held();
    void _check_released();
    bool _present() const { return _slot("body", _gesture_type) != nullptr; }
    double _time_since_last_triggered() const { return _clock->wall() - _info.triggered_time; }

    Clock* _clock;
    std::string _extremity_name;
    std::string _gesture_type;
    double _hold_key_down_interval;
    std::string _action_type;
    std::string _key;
    Info _info;
};

}  // namespace velquin
