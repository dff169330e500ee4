#pragma once
// One configured exercise of one exercise mode: its classified states become repetitions, held
// keys and clicks. A "key_down" exercise keeps its key held for a while after a state ends.
#include <map>
#include <string>

#include "gesture_events/body_event_support.hpp"
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class ExerciseEvent : public SimpleGestureEvent {
public:
    ExerciseEvent(std::string exercise_name, std::string mode, const EventContext& context,
                  ConfigWriter write_config = shared_config_writer());

    const std::string& get_exercise_name() const { return _exercise_name; }
    void update() override;
    void set_up() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

protected:
    void _check_state() override;

private:
    struct Settings;
    ExerciseEvent(Settings settings, const EventContext& context, ConfigWriter write_config);
    static Settings _read_settings(const std::string& exercise_name, const std::string& mode,
                                   const EventContext& context);

    void _hold_exercise_after_release();
    void _release_action();
    void _check_triggered();
    // Ends the hold-after-release phase without letting the key go.
    void _end_phase_holding();
    bool _holding_a_state() const;
    void _trigger_action(const std::string& gesture_type);
    void _check_held();
    void _hold_action(const std::string& gesture_type);
    void _check_released();
    bool _present(const std::string& gesture_type) const { return _slot("body", gesture_type) != nullptr; }
    double _time_since_state_released(const std::string& gesture_type);
    double _now() const { return _clock->wall(); }

    Clock* _clock;
    ConfigWriter _write_config;
    std::string _exercise_name;
    std::string _mode;
    double _exercise_release_interval;
    double _hold_key_down_interval;
    std::string _action_type;
    std::string _key;
    int _count_to_activate;
    std::map<std::string, GestureInfo> _gesture_info_dict;
    int _repeats = 0;
    bool _held_before_release = false;
    double _event_released_time;
};

}  // namespace velquin
