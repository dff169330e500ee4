/*
 * Counts repetitions of an exercise from body states and turns them into triggered, held and
 * released calls. A state is triggered when it appears, sends repeated holds while it lasts, and
 * is marked released when it goes. For a key_down action the key then stays down through a pause,
 * flagged by _held_before_release, so that the next repetition can take it over without a release.
 * The per-gesture records hold the time of the last action, while _event_released_time times the
 * pause.
 */
#include "gesture_events/exercise_event.hpp"

#include "core/errors.hpp"

namespace velquin {

// Everything read from the configuration, gathered before construction because the base class
// needs the gesture types first.
struct ExerciseEvent::Settings {
    std::string exercise_name;
    std::string mode;
    double exercise_release_interval;
    double hold_key_down_interval;
    std::string action_type;
    std::string key;
    int count_to_activate;
    NameSet gesture_types;
};

// Reads the settings once; later configuration changes do not reach an event already built.
ExerciseEvent::Settings ExerciseEvent::_read_settings(const std::string& exercise_name,
                                                      const std::string& mode,
                                                      const EventContext& context) {
    Settings s;
    s.exercise_name = exercise_name;
    s.mode = mode;
    s.exercise_release_interval = context.config.number("events/exercise_events/exercise_release_interval");
    s.hold_key_down_interval = context.config.number("events/exercise_events/hold_key_down_interval");
    const std::string path = "body_gestures/exercises/" + mode + "/" + exercise_name;
    if (!context.config.value(path).is_object()) throw TypeError("config.json: " + path + " must be a map");
    s.action_type = context.config.text(path + "/action");
    s.key = context.config.text(path + "/key");
    // A count below one has no meaning: every repetition is taken modulo it.
    s.count_to_activate = context.config.integer(path + "/count_to_activate");
    Value states = context.config.value(path + "/states");
    if (!states.is_object()) throw TypeError("config.json: " + path + "/states must be a map");
    for (const auto& [state, entry] : states.items()) {
        const Value& activated = member(entry, "activated");
        // Only a state whose "activated" is boolean true is watched: "down" becomes the gesture
        // "down_state". An entry without that member is a KeyError, not a skipped state.
        if (activated.is_boolean() && activated.get<bool>()) s.gesture_types.insert(state + "_state");
    }
    return s;
}

ExerciseEvent::ExerciseEvent(std::string exercise_name, std::string mode, const EventContext& context,
                             ConfigWriter write_config)
    : ExerciseEvent(_read_settings(exercise_name, mode, context), context, std::move(write_config)) {}

// The base is initialised from gesture_types before the other members are moved out of s, and that
// set is not moved.
ExerciseEvent::ExerciseEvent(Settings s, const EventContext& context, ConfigWriter write_config)
    : SimpleGestureEvent(s.gesture_types, {"set_exercise_display", "triggered", "held", "released", "clear"},
                         {"body"}),
      _clock(context.clock),
      _write_config(std::move(write_config)),
      _exercise_name(std::move(s.exercise_name)),
      _mode(std::move(s.mode)),
      _exercise_release_interval(s.exercise_release_interval),
      _hold_key_down_interval(s.hold_key_down_interval),
      _action_type(std::move(s.action_type)),
      _key(std::move(s.key)),
      _count_to_activate(s.count_to_activate) {
    auto& body = _gestures["body"];
    for (const auto& g : _gesture_types) {
        body[g] = nullptr;
        // Starting from the present time keeps the first interval from being measured from zero.
        _gesture_info_dict[g].released_time = _now();
    }
    _event_released_time = _now();
}

// The pause is handled first, so a key whose time is up is let go before new triggers are looked
// for. Releases come last, so a pause begun in this update is first examined in the next.
void ExerciseEvent::update() {
    if (_held_before_release) _hold_exercise_after_release();
    _check_triggered();
    _check_held();
    _check_released();
}

void ExerciseEvent::set_up() {
    // Written first, so a handler reading the mode while it shows the display sees this one.
    _write_config("modules/body/mode", Value(_mode));
    _call_required("set_exercise_display");
}

// Runs once per update during the pause. Until the release interval is over it only sends holds;
// afterwards it either hands the key to a state still held or releases it. With an interval of 1
// second, a pause begun at 10.0 ends at the first update at or after 11.0.
void ExerciseEvent::_hold_exercise_after_release() {
    if (_now() - _event_released_time < _exercise_release_interval) {
        bool due = false;
        // One overdue gesture is enough for a hold, and the call is made once however many are
        // overdue.
        for (const auto& g : _gesture_types)
            if (_time_since_state_released(g) > _hold_key_down_interval) due = true;
        if (!due) return;
        _call_required("held", {_action_type, _key});
        // Restarts the hold timer of every gesture. _event_released_time is left alone, so holds
        // do not lengthen the pause.
        for (auto& [_, info] : _gesture_info_dict) info.released_time = _now();
    } else if (_holding_a_state()) {
        _end_phase_holding();  // a state still held keeps the key down through its own holds
    } else {
        _release_action();
        // The flag has just been cleared, so the state is worked out again and can drop in this
        // same update.
        _check_state();
    }
}

// Both tests matter: activated alone may belong to a gesture already gone, and presence alone to
// one not yet triggered.
bool ExerciseEvent::_holding_a_state() const {
    for (const auto& [g, info] : _gesture_info_dict)
        if (info.activated && _present(g)) return true;
    return false;
}

void ExerciseEvent::_release_action() {
    _call_required("released", {_action_type, _key});
    _event_released_time = _now();
    _held_before_release = false;
}

// Sends one release for each activated gesture, then clear, whatever was held.
void ExerciseEvent::force_deactivate() {
    // The key of the hold-after-release phase is held by the phase alone: it is let go too.
    bool released = false;
    for (auto& [_, info] : _gesture_info_dict) {
        if (!info.activated) continue;
        info.activated = false;
        _call_required("released", {_action_type, _key});
        released = true;
        info.released_time = _now();
    }
    if (_held_before_release && !released) _call_required("released", {_action_type, _key});
    _held_before_release = false;
    _call_required("clear");
}

void ExerciseEvent::_check_triggered() {
    for (const auto& g : _gesture_types) {
        const GestureInfo& info = info_of(_gesture_info_dict, g);
        // The state flag comes from an earlier _check_state, and activated keeps a lasting gesture
        // from counting as a new repetition in each update.
        if (!info.state || info.activated) continue;
        if (_held_before_release) {
            // The flag may outlast the gesture, so only one present now may end the pause.
            if (!_present(g)) continue;
            // The next repetition began within the pause: the key the phase holds carries on
            // down, with no release in between.
            _end_phase_holding();
        }
        _trigger_action(g);
    }
}

// Ends the pause without a released call; whoever calls this keeps the key down.
void ExerciseEvent::_end_phase_holding() {
    _held_before_release = false;
    _event_released_time = _now();
}

void ExerciseEvent::_trigger_action(const std::string& gesture_type) {
    GestureInfo& info = info_of(_gesture_info_dict, gesture_type);
    // The count is tested before it is raised, but reported after. With a count of 3, _repeats at
    // 0, 3 and 6 match, and those calls report 1, 4 and 7. The other repetitions also call
    // triggered, with the flag false.
    bool matching_count = _repeats % _count_to_activate == 0;
    info.activated = true;
    info.repeats += 1;
    _repeats += 1;
    // Restarts the hold timer, so the first hold comes a full interval after the trigger.
    info.released_time = _now();
    _call_required("triggered", {_exercise_name, matching_count, _action_type, _repeats, _key});
}

void ExerciseEvent::_check_held() {
    for (const auto& g : _gesture_types) {
        const GestureInfo& info = info_of(_gesture_info_dict, g);
        // During the pause holds come from _hold_exercise_after_release instead, which keeps the
        // two from both sending one. The interval must be exceeded, not just reached.
        if (info.activated && _present(g) && !_held_before_release &&
            _time_since_state_released(g) > _hold_key_down_interval)
            _hold_action(g);
    }
}

void ExerciseEvent::_hold_action(const std::string& gesture_type) {
    _call_required("held", {_action_type, _key});
    info_of(_gesture_info_dict, gesture_type).released_time = _now();
}

// Ends the activation of gestures that have gone, so their next appearance counts as a new
// repetition. No released call is made here.
void ExerciseEvent::_check_released() {
    for (const auto& g : _gesture_types) {
        GestureInfo& info = info_of(_gesture_info_dict, g);
        if (!info.activated || _present(g) || _held_before_release) continue;
        // Only key_down starts the pause, whose end sends the release unless a state takes the key
        // over.
        if (_action_type == "key_down") _held_before_release = true;
        info.state = false;
        info.activated = false;
        info.released_time = _now();
        _event_released_time = _now();
    }
    // Recomputed after the flags above change, so a gesture just released no longer keeps the
    // event active by itself.
    _check_state();
}

// The event is active during the pause and while any gesture is present or activated. A gesture's
// state flag is only set here; _check_released clears it.
void ExerciseEvent::_check_state() {
    _state = _held_before_release;
    for (const auto& g : _gesture_types) {
        GestureInfo& info = info_of(_gesture_info_dict, g);
        if (_present(g) || info.activated) {
            info.state = true;
            _state = true;
        }
    }
}

double ExerciseEvent::_time_since_state_released(const std::string& gesture_type) {
    return _now() - info_of(_gesture_info_dict, gesture_type).released_time;
}

}  // namespace velquin
