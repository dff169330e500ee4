/*
 * Turns lifted legs and touched body targets into calls that hold and release keys, for a plain
 * event with one current key and a game variant with a list of them. Per-gesture records carry the
 * flow: _check_state marks a gesture as seen, _check_triggered activates it, _check_held repeats
 * its key and _check_released closes it. Lowering a leg opens a phase, flagged by
 * _held_before_release, that goes on sending held calls until a new step, the time limit or
 * force_deactivate ends it. The variant reuses update and that phase and overrides the steps that
 * choose keys.
 */
#include "gesture_events/extremity_walking_event.hpp"

#include <algorithm>

#include "core/errors.hpp"

namespace velquin {

namespace {

const std::string kLeftLeg = "walking_left_state";
const std::string kRightLeg = "walking_right_state";

// Which key each extremity target of the plain event makes current.
const std::map<std::string, std::string> kExtremityKeys = {
    {"up_extremity", "up_key"}, {"arm_left_extremity", "left_key"}, {"arm_right_extremity", "right_key"}};

}  // namespace

const NameSet& ExtremityWalkingEvent::default_gesture_types() {
    static const NameSet types = {kLeftLeg, kRightLeg, "up_extremity", "arm_left_extremity",
                                  "arm_right_extremity"};
    return types;
}

const NameSet& ExtremityWalkingEvent::default_event_trigger_types() {
    static const NameSet types = {"set_displays", "walking_triggered", "extremity_triggered", "held",
                                  "walking_released", "extremity_released", "clear"};
    return types;
}

// Each gesture type gets a record here, which the .at() lookups in _leg_lifted and _holds_keys
// depend on: a gesture_types set without both walking states would make them throw.
ExtremityWalkingEvent::ExtremityWalkingEvent(const EventContext& context, NameSet gesture_types,
                                             NameSet event_trigger_types, ConfigWriter write_config)
    : SimpleGestureEvent(std::move(gesture_types), std::move(event_trigger_types), {"body"}),
      _clock(context.clock),
      _write_config(std::move(write_config)),
      _walking_keys(context.config.value("events/extremity_walking")),
      _exercise_release_interval(context.config.number("events/exercise_events/exercise_release_interval")),
      _hold_key_down_interval(context.config.number("events/exercise_events/hold_key_down_interval")) {
    auto& body = _gestures["body"];
    for (const auto& g : _gesture_types) {
        body[g] = nullptr;
        _gesture_info_dict[g].released_time = _now();
    }
    _current_key = text_member(_walking_keys, "up_key");
    _event_released_time = _now();
}

bool ExtremityWalkingEvent::_is_walking_state(const std::string& gesture_type) {
    return gesture_type == kLeftLeg || gesture_type == kRightLeg;
}

void ExtremityWalkingEvent::_reset(const std::string& gesture_type) {
    GestureInfo& info = _info(gesture_type);
    info.state = false;
    info.activated = false;
    info.released_time = _now();
}

int ExtremityWalkingEvent::_get_walking_repeats() { return _info(kLeftLeg).repeats + _info(kRightLeg).repeats; }

// released_time is also stamped by trigger and held calls, so this is the time since the gesture's
// last such action, which is what spaces out the held calls.
double ExtremityWalkingEvent::_time_since_state_released(const std::string& gesture_type) {
    return _now() - _info(gesture_type).released_time;
}

// The phase is served first, so one that has run out with no leg lifted lets the key go before a
// step found in the same update triggers again. _check_released comes last because it finishes
// with _check_state, which prepares the flags that the next _check_triggered reads.
void ExtremityWalkingEvent::update() {
    if (_held_before_release) _hold_walking_after_release();
    _check_triggered();
    _check_held();
    _check_released();
}

void ExtremityWalkingEvent::set_up() {
    _write_config("modules/body/mode", Value("no_equipment"));
    _call_required("set_displays");
}

// With a release interval of 1.0 and a phase opened at 10.0, an update at 10.9 may still send
// held, while one at 11.0 releases the key or, if a leg is up, hands the holding back to
// _check_held.
void ExtremityWalkingEvent::_hold_walking_after_release() {
    if (_now() - _event_released_time < _exercise_release_interval) {
        if (_time_since_state_released(kLeftLeg) > _hold_key_down_interval ||
            _time_since_state_released(kRightLeg) > _hold_key_down_interval)
            _walking_hold_action();
    } else if (_leg_lifted()) {
        _end_phase_holding();  // the lifted leg's own holds keep the key down
    } else {
        _walking_release_action();
        _check_state();
    }
}

bool ExtremityWalkingEvent::_leg_lifted() const {
    for (const auto& g : {kLeftLeg, kRightLeg})
        if (_gesture_info_dict.at(g).activated && _present(g)) return true;
    return false;
}

bool ExtremityWalkingEvent::_holds_keys() const {
    return _held_before_release || _gesture_info_dict.at(kLeftLeg).activated ||
           _gesture_info_dict.at(kRightLeg).activated;
}

void ExtremityWalkingEvent::_end_phase_holding() {
    _held_before_release = false;
    _event_released_time = _now();
}

// Both legs are stamped because the caller tests them with an "or": a leg left with an old stamp
// would cause a held call on every update of the phase.
void ExtremityWalkingEvent::_walking_hold_action() {
    _call_required("held", {_current_key});
    _info(kLeftLeg).released_time = _now();
    _info(kRightLeg).released_time = _now();
}

void ExtremityWalkingEvent::_walking_release_action() {
    _call_required("walking_released", {_current_key});
    _event_released_time = _now();
    _held_before_release = false;
}

void ExtremityWalkingEvent::force_deactivate() {
    // Whatever walking holds is let go, also in the hold-after-release phase.
    if (_holds_keys()) _walking_release_action();
    // This runs after the release because _holds_keys reads the activated flags cleared here.
    // Repeats are kept, and a target touch cut short is not counted.
    for (auto& [_, info] : _gesture_info_dict) {
        if (!info.activated) continue;
        info.activated = false;
        info.released_time = _now();
    }
    _held_before_release = false;
    _event_released_time = _now();
    _call_required("clear");
}

// Works from the state flag, not from presence, so a gesture marked as seen but gone before this
// update still gets its trigger and is then closed by _check_released.
void ExtremityWalkingEvent::_check_triggered() {
    for (const auto& g : _gesture_types) {
        GestureInfo& info = _info(g);
        if (!info.state || info.activated) continue;
        info.activated = true;
        if (_is_walking_state(g)) {
            // A step begun within the pause after the last one ends the pause: it is counted
            // and the key carries on down, with no release in between.
            if (_held_before_release) _end_phase_holding();
            _walking_trigger_action(g);
        } else {
            _extremity_trigger_action(g);
        }
        info.released_time = _now();
    }
}

// The total is read before this step is added, so the first step reports 0 and the second 1,
// whichever leg makes them.
void ExtremityWalkingEvent::_walking_trigger_action(const std::string& gesture_type) {
    int repeats = _get_walking_repeats();
    _info(gesture_type).repeats += 1;
    _call_required("walking_triggered", {repeats, _current_key});
}

// The chosen key outlasts the touch: leaving a target does not bring the earlier key back. For
// example, if the two keys differ, touching arm_left_extremity in mid-walk sends walking_released
// with the up key, then held with the left key, and later steps go on with the left key.
void ExtremityWalkingEvent::_extremity_trigger_action(const std::string& gesture_type) {
    auto key = kExtremityKeys.find(gesture_type);
    if (key != kExtremityKeys.end()) {
        std::string next = text_member(_walking_keys, key->second);
        if (next != _current_key && _holds_keys()) {
            // The key walking holds changes: the old one is let go, the new one goes down.
            _call_required("walking_released", {_current_key});
            _call_required("held", {next});
        }
        _current_key = std::move(next);
    }
    _call_required("extremity_triggered", {extremity_name_of(gesture_type), _info(gesture_type).repeats});
}

void ExtremityWalkingEvent::_check_held() {
    for (const auto& g : _gesture_types) {
        if (!_info(g).activated || !_present(g)) continue;
        // During the phase _hold_walking_after_release sends the held calls, so the legs are
        // skipped here to avoid sending them twice. Targets get no held calls in the plain event.
        if (_is_walking_state(g) && !_held_before_release &&
            _time_since_state_released(g) > _hold_key_down_interval)
            _hold_action(g);
    }
}

void ExtremityWalkingEvent::_hold_action(const std::string& gesture_type) {
    _call_required("held", {_current_key});
    _info(gesture_type).released_time = _now();
}

// A lowered leg takes two rounds: the first update opens the phase and leaves the leg activated,
// and the next one resets it if the phase is still open. If both legs are lowered in the same
// update, the first visited opens the phase and the second is reset at once.
void ExtremityWalkingEvent::_check_released() {
    for (const auto& g : _gesture_types) {
        if (!_info(g).activated || _present(g)) continue;
        if (!_is_walking_state(g)) {
            _extremity_release_action(g);
        } else if (!_held_before_release) {
            // The lowered leg opens the phase; its record is reset by a later check.
            _held_before_release = true;
            _event_released_time = _now();
        } else {
            _reset(g);
        }
    }
    _check_state();
}

void ExtremityWalkingEvent::_extremity_release_action(const std::string& gesture_type) {
    GestureInfo& info = _info(gesture_type);
    info.repeats += 1;
    _reset(gesture_type);
    _call_required("extremity_released", {extremity_name_of(gesture_type), info.repeats});
}

void ExtremityWalkingEvent::_check_state() {
    // The phase alone keeps the state true, because with both legs down and no target touched no
    // gesture would. The loop only sets info.state; clearing it is left to _reset.
    _state = _held_before_release;
    for (const auto& g : _gesture_types) {
        GestureInfo& info = _info(g);
        if (_present(g) || info.activated) {
            info.state = true;
            _state = true;
        }
    }
}

// ---- The game variant ----

namespace {

const NameSet kGamingGestureTypes = {kLeftLeg,
                                     kRightLeg,
                                     "left_walking_extremity",
                                     "right_walking_extremity",
                                     "up_walking_extremity",
                                     "down_walking_extremity",
                                     "start_key_extremity",
                                     "quit_key_extremity"};

Value key_map(const EventContext& context, const std::string& path) {
    Value v = context.config.value(path);
    if (!v.is_object()) throw TypeError("config.json: " + path + " must be a map of gestures to keys");
    for (const auto& [gesture, key] : v.items())
        if (!key.is_string()) throw TypeError("config.json: " + path + "/" + gesture + " must be a key name");
    return v;
}

}  // namespace

// The base constructor fills _walking_keys from the plain event's section, so it is replaced here
// afterwards; the records get their keys last, once both maps are loaded.
GamingExtremityWalkingEvent::GamingExtremityWalkingEvent(const EventContext& context, ConfigWriter write_config)
    : ExtremityWalkingEvent(context, kGamingGestureTypes, default_event_trigger_types(), std::move(write_config)) {
    _walking_keys = key_map(context, "events/gaming_extremity_walking/walking_extremities");
    _button_keys = key_map(context, "events/gaming_extremity_walking/button_extremities");
    _set_extremity_keys();
}

void GamingExtremityWalkingEvent::_set_extremity_keys() {
    for (const auto* keys : {&_walking_keys, &_button_keys})
        for (const auto& [gesture, key] : keys->items()) _info(gesture).key = key.get<std::string>();
}

std::optional<std::string> GamingExtremityWalkingEvent::_button_key(const std::string& gesture_type) const {
    if (!_button_keys.contains(gesture_type)) return std::nullopt;
    return _button_keys.at(gesture_type).get<std::string>();
}

void GamingExtremityWalkingEvent::_walking_hold_action() {
    _call_required("held", {_walking_key_list(_get_extremity_dict(true))});
    _info(kLeftLeg).released_time = _now();
    _info(kRightLeg).released_time = _now();
}

void GamingExtremityWalkingEvent::_check_triggered() {
    bool walking = false;
    for (const auto& g : _gesture_types) {
        GestureInfo& info = _info(g);
        if (!info.state || info.activated) continue;
        info.activated = true;
        if (_is_walking_state(g)) {
            // As in the plain event, a step within the pause ends it and holds on.
            if (_held_before_release) _end_phase_holding();
            walking = true;
            // Counted before the trigger call below, so the first step reports 1; two legs lifted
            // in one frame add 2 but cause one call.
            info.repeats += 1;
        } else {
            _extremity_trigger_action(g);
        }
        info.released_time = _now();
    }
    // Once per frame, after every newly touched target has been activated, so their keys are in.
    if (walking) _walking_trigger_action();
}

void GamingExtremityWalkingEvent::_extremity_trigger_action(const std::string& gesture_type) {
    GestureInfo& info = _info(gesture_type);
    std::string name = extremity_name_of(gesture_type);
    // Buttons report their key as a third value; a walking target reports only name and count,
    // because its key goes out in the walking key list. A target in neither map makes no trigger
    // call.
    if (auto key = _button_key(gesture_type))
        _call_required("extremity_triggered", {name, info.repeats, *key});
    else if (_walking_keys.contains(gesture_type))
        _call_required("extremity_triggered", {name, info.repeats});
    info.released_time = _now();
}

void GamingExtremityWalkingEvent::_walking_trigger_action() {
    _call_required("walking_triggered", {_get_walking_repeats(), _walking_key_list(_get_extremity_dict(true))});
}

void GamingExtremityWalkingEvent::_check_held() {
    const ExtremityDict touched = _get_extremity_dict(true);
    for (const auto& g : _gesture_types) {
        if (_info(g).activated && _present(g) && _time_since_state_released(g) > _hold_key_down_interval)
            _hold_action(g, touched);
    }
}

// For a touched walking target only the stamp is renewed, and likewise for a lifted leg during the
// phase, when _hold_walking_after_release does the holding.
void GamingExtremityWalkingEvent::_hold_action(const std::string& gesture_type, const ExtremityDict& extremity_dict) {
    if (_is_walking_state(gesture_type) && !_held_before_release)
        _call_required("held", {_walking_key_list(extremity_dict)});
    else if (auto key = _button_key(gesture_type))
        _call_required("held", {Value::array({*key})});
    _info(gesture_type).released_time = _now();
}

void GamingExtremityWalkingEvent::_extremity_release_action(const std::string& gesture_type) {
    GestureInfo& info = _info(gesture_type);
    info.repeats += 1;
    std::string name = extremity_name_of(gesture_type);
    if (auto key = _button_key(gesture_type)) {
        _call_required("extremity_released", {name, info.repeats, *key});
    } else {
        _call_required("extremity_released", {name, info.repeats});
        // A target left while walking goes on: its key must not stay down with the walk.
        if (_walking_keys.contains(gesture_type) && _holds_keys())
            _call_required("walking_released", {Value::array({_walking_keys.at(gesture_type)})});
    }
    _reset(gesture_type);
}

// A touched button counts even without a walk, so force_deactivate also lets a button's key go.
bool GamingExtremityWalkingEvent::_holds_keys() const {
    if (ExtremityWalkingEvent::_holds_keys()) return true;
    for (const auto& [gesture, info] : _gesture_info_dict)
        if (info.activated && _button_keys.contains(gesture)) return true;
    return false;
}

// Names the key of every target record, touched or not and buttons included, with a null for a
// record that has no key. The held calls for walking, by contrast, name activated walking targets
// only.
void GamingExtremityWalkingEvent::_walking_release_action() {
    Value keys = Value::array();
    for (const auto& [_, info] : _get_extremity_dict()) keys.push_back(info->key ? Value(*info->key) : Value());
    _call_required("walking_released", {keys});
    _event_released_time = _now();
    _held_before_release = false;
}

// The entries point into _gesture_info_dict, so the result must not outlive the event.
GamingExtremityWalkingEvent::ExtremityDict GamingExtremityWalkingEvent::_get_extremity_dict(bool activated_only) const {
    ExtremityDict out;
    for (const auto& [gesture, info] : _gesture_info_dict) {
        if (_is_walking_state(gesture)) continue;
        if (!activated_only || info.activated) out.emplace_back(gesture, &info);
    }
    return out;
}

// Looping over _walking_keys rather than the dict sets the order and drops the buttons. With
// left_walking_extremity and quit_key_extremity touched, and only the first in the walking map,
// the result is the left target's key alone.
Value GamingExtremityWalkingEvent::_walking_key_list(const ExtremityDict& extremity_dict) const {
    Value keys = Value::array();
    for (const auto& [gesture, key] : _walking_keys.items()) {
        bool in = std::any_of(extremity_dict.begin(), extremity_dict.end(),
                              [&](const auto& entry) { return entry.first == gesture; });
        if (in) keys.push_back(key);
    }
    return keys;
}

}  // namespace velquin
