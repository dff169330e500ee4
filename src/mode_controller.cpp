/*
 * Keeps the running mode and swaps the live gesture events when it changes. set_next_mode() only
 * records a request; change_mode_if_needed() later carries it out, switching the events that
 * differ, then storing the mode and refreshing the shown name. The constructor maps in the first
 * mode's events, and close() takes out those of the mode then running.
 */
#include "mode_controller.hpp"

#include <iostream>

#include "core/errors.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

namespace {
// No value means not loaded yet, which SHOW_MODE_NAME() uses to load on first use.
std::optional<bool>& show_mode_name_value() {
    static std::optional<bool> value;
    return value;
}

NameSet as_name_set(const ModeEventSet& events) { return NameSet(events.begin(), events.end()); }

NameSet difference(const ModeEventSet& a, const ModeEventSet& b) {
    NameSet out;
    for (const auto& name : a)
        if (!b.count(name)) out.insert(name);
    return out;
}
}  // namespace

void ModeController::load() {
    const Value v = shared_config().value("general/view/show_mode_name");
    // Tested for truth, as any value would be.
    bool truth = !(v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
                   (v.is_number() && v.get<double>() == 0) || (v.is_string() && v.get<std::string>().empty()) ||
                   ((v.is_array() || v.is_object()) && v.empty()));
    show_mode_name_value() = truth;
}

bool ModeController::SHOW_MODE_NAME() {
    if (!show_mode_name_value()) load();
    return *show_mode_name_value();
}

ModeController::ModeController(Model& model, View& view) : _model(model) {
    _modes = _mode_editor.get_modes();
    _iteration_order = _mode_editor.get_iteration_order();
    _current_mode = _mode_editor.get_current_mode();
    // Equal names mean that no change is pending.
    _next_mode = _current_mode;
    // The callback keeps this, so the controller must stay at its address while the handlers
    // exist. They are created before the mapper, which is built on them.
    _event_handlers = std::make_unique<GestureEventHandlers>(
        [this](const std::optional<std::string>& mode) { set_next_mode(mode); }, view);
    _event_mapper = std::make_unique<EventMapper>(*_event_handlers);
    if (SHOW_MODE_NAME()) {
        _view = &view;
        _view->update_display_element("active_mode_name", Value{{"name", _current_mode}});
    }
    const NameSet first_events = as_name_set(events_of(_current_mode));
    _check_events_defined(_current_mode, first_events);
    _event_mapper->switch_events_in_model(_model, {}, first_events);
}

void ModeController::_check_events_defined(const std::string& mode, const NameSet& event_names) {
    for (const auto& name : event_names)
        if (!_event_mapper->_editor.get_all_data().contains(name))
            throw KeyError({"mode_controller.json:", "Mode " + mode + " names undefined event " + name});
}

const ModeEventSet& ModeController::events_of(const std::string& mode) const {
    auto it = _modes.find(mode);
    if (it == _modes.end()) throw KeyError({"mode_controller.json:", "no mode named " + mode});
    return it->second;
}

void ModeController::set_next_mode(const std::optional<std::string>& mode) {
    std::lock_guard lock(_next_mode_mutex);
    if (mode) {
        _next_mode = *mode;
        return;
    }
    // The successor is taken from the running mode, not from a pending request: with the order A,
    // B, C, two calls before the next switch both ask for B.
    auto it = _iteration_order.find(_current_mode);
    if (it == _iteration_order.end()) throw KeyError(_current_mode);
    _next_mode = it->second;
}

void ModeController::change_mode_if_needed() {
    std::string requested;
    {
        // The lock covers only the copy. The mutex is not recursive, so holding it through the
        // switch would block any set_next_mode() call made meanwhile.
        std::lock_guard lock(_next_mode_mutex);
        requested = _next_mode;
    }
    if (requested == _current_mode) return;
    try {
        const ModeEventSet& current_events = events_of(_current_mode);
        const ModeEventSet& new_events = events_of(requested);
        // Events common to both modes stay mapped: going from {a, b} to {b, c} removes a and adds
        // c. The added names are checked before the model is touched.
        const NameSet added = difference(new_events, current_events);
        _check_events_defined(requested, added);
        _event_mapper->switch_events_in_model(_model, difference(current_events, new_events), added);
    } catch (...) {
        // A mode that cannot be mapped in is refused once: the running mode stays, and later
        // frames do not try the same request again.
        std::lock_guard lock(_next_mode_mutex);
        // A newer request made during the failed switch is left in place.
        if (_next_mode == requested) _next_mode = _current_mode;
        throw;
    }
    {
        std::lock_guard lock(_next_mode_mutex);
        _current_mode = requested;
    }
    // A mode with "idle" anywhere in its name is not stored, so the saved start mode stays as it
    // was.
    if (_current_mode.find("idle") == std::string::npos) {
        // Stored as the name it is, never through the number conversion of update().
        _mode_editor.get_data("current_mode") = _current_mode;
        try {
            _mode_editor.save();
        } catch (const std::exception& e) {
            // The switch has happened: the mode runs, only the next start will not begin in it.
            std::cerr << ("velquin: the mode " + _current_mode + " runs but is not saved as the mode to start in: " +
                          e.what() + "\n");
        }
    }
    if (SHOW_MODE_NAME())
        _view->update_display_element("active_mode_name", Value{{"name", _current_mode}});
}

void ModeController::close() {
    // A request still pending has mapped nothing in, so only the running mode's events are
    // removed.
    _event_mapper->switch_events_in_model(_model, as_name_set(events_of(_current_mode)), {});
}

}  // namespace velquin
