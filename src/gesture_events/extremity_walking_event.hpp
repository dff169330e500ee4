#pragma once
// Walking on the spot holds a key down; touching an extremity target chooses which key. The key
// stays down across the pause between steps (the hold-after-release phase); a new step ends that
// phase and holds on, and the key is let go when the phase runs out or the event is removed. The
// game variant holds the keys of every walking target touched, as a list, and has two button
// targets of its own.
#include <map>
#include <string>
#include <vector>

#include "gesture_events/body_event_support.hpp"
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class ExtremityWalkingEvent : public SimpleGestureEvent {
public:
    static const NameSet& default_gesture_types();
    static const NameSet& default_event_trigger_types();

    ExtremityWalkingEvent(const EventContext& context, NameSet gesture_types = default_gesture_types(),
                          NameSet event_trigger_types = default_event_trigger_types(),
                          ConfigWriter write_config = shared_config_writer());

    void update() override;
    void set_up() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

protected:
    void _check_state() override;

    static bool _is_walking_state(const std::string& gesture_type);
    bool _present(const std::string& gesture_type) const { return _slot("body", gesture_type) != nullptr; }
    GestureInfo& _info(const std::string& gesture_type) { return info_of(_gesture_info_dict, gesture_type); }
    // A walking state activated and present: a leg is lifted now.
    bool _leg_lifted() const;
    // Whether a key may be down through this event (the game variant adds its buttons).
    virtual bool _holds_keys() const;
    // Ends the hold-after-release phase without letting the key go.
    void _end_phase_holding();
    // Resets a released gesture's record to idle.
    void _reset(const std::string& gesture_type);
    int _get_walking_repeats();
    double _time_since_state_released(const std::string& gesture_type);
    double _now() const { return _clock->wall(); }

    Clock* _clock;
    ConfigWriter _write_config;
    // Base: "up_key"/"left_key"/"right_key" -> key. Game variant: walking target gesture -> key.
    Value _walking_keys;
    double _exercise_release_interval;
    double _hold_key_down_interval;
    std::map<std::string, GestureInfo> _gesture_info_dict;
    std::string _current_key;
    bool _held_before_release = false;
    double _event_released_time;

    // The steps of update; the game variant replaces the virtual ones.
    void _hold_walking_after_release();
    virtual void _walking_hold_action();
    virtual void _walking_release_action();
    virtual void _check_triggered();
    virtual void _extremity_trigger_action(const std::string& gesture_type);
    virtual void _check_held();
    void _check_released();
    // Counts the touch, resets the record and reports it.
    virtual void _extremity_release_action(const std::string& gesture_type);

private:
    void _walking_trigger_action(const std::string& gesture_type);
    void _hold_action(const std::string& gesture_type);
};

class GamingExtremityWalkingEvent : public ExtremityWalkingEvent {
public:
    explicit GamingExtremityWalkingEvent(const EventContext& context,
                                         ConfigWriter write_config = shared_config_writer());

private:
    // Extremity gesture -> its "repeats" and "key", in record order; only the activated ones when
    // `activated_only`.
    using ExtremityDict = std::vector<std::pair<std::string, const GestureInfo*>>;

    void _set_extremity_keys();
    void _walking_hold_action() override;
    void _check_triggered() override;
    void _extremity_trigger_action(const std::string& gesture_type) override;
    void _walking_trigger_action();
    void _check_held() override;
    void _hold_action(const std::string& gesture_type, const ExtremityDict& extremity_dict);
    void _extremity_release_action(const std::string& gesture_type) override;
    void _walking_release_action() override;
    bool _holds_keys() const override;
    ExtremityDict _get_extremity_dict(bool activated_only = false) const;
    // The keys of the walking targets in `extremity_dict`, in the configuration's order.
    Value _walking_key_list(const ExtremityDict& extremity_dict) const;
    std::optional<std::string> _button_key(const std::string& gesture_type) const;

    Value _button_keys;
};

}  // namespace velquin
