/*
 * Finds a trigger function by two linear searches: the handler name selects a getter, and the
 * function name selects a row in the table that getter builds. Before building it, a getter for an
 * object-backed handler makes sure its object exists, together with the objects that one is built
 * from. The objects stay in the registry's slots, so later requests bind to the same ones and
 * share their state. The two mode change handlers have no object and wrap the mode change method
 * instead. A static path builds the same tables around null pointers, for callers that only want
 * the parameters.
 */
#include "gesture_event_handlers/gesture_event_handlers.hpp"

#include "core/errors.hpp"
#include "gesture_event_handlers/area_of_interest.hpp"
#include "gesture_event_handlers/desktop_mouse.hpp"
#include "gesture_event_handlers/desktop_pen.hpp"
#include "gesture_event_handlers/desktop_touch.hpp"
#include "gesture_event_handlers/keyboard_handlers.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "gesture_event_handlers/nose_box.hpp"
#include "tools/json_editors/value_conversion.hpp"

namespace velquin {

namespace {

// The eleven names both mice accept; only move_cursor's parameters differ between them.
template <class Mouse>
GestureEventHandlers::FunctionTable mouse_table(const std::shared_ptr<Mouse>& m, const char* x, const char* y) {
    // m may be null, because unbound_func builds this table without a mouse. The rows therefore
    // only hand m on to bind_operation and must not use it while the table is being built. The
    // whole table is made anew for each request, and resolve copies one row out of it.
    return {
        {"move_cursor", bind_operation(m, &Mouse::move_cursor, "move_cursor", {required(x), required(y)})},
        {"move_cursor_relative", bind_operation(m, &Mouse::move_cursor_relative, "move_cursor_relative",
                                                {required("change_x"), required("change_y")})},
        {"left_click", bind_operation(m, &Mouse::left_click, "left_click")},
        {"left_press", bind_operation(m, &Mouse::left_press, "left_press")},
        {"left_release", bind_operation(m, &Mouse::left_release, "left_release")},
        {"right_click", bind_operation(m, &Mouse::right_click, "right_click")},
        {"right_press", bind_operation(m, &Mouse::right_press, "right_press")},
        {"right_release", bind_operation(m, &Mouse::right_release, "right_release")},
        {"double_click", bind_operation(m, &Mouse::double_click, "double_click")},
        {"scroll", bind_operation(m, &Mouse::scroll, "scroll", {required("speed")})},
        {"zoom", bind_operation(m, &Mouse::zoom, "zoom", {required("speed")})},
    };
}

// Like the other tables here, it also gets a null pointer from unbound_func. Of the four functions
// besides move_cursor, press alone has a parameter, and it is required.
GestureEventHandlers::FunctionTable touch_table(const std::shared_ptr<DesktopTouch>& t) {
    return {
        {"move_cursor", bind_operation(t, &DesktopTouch::move_cursor, "move_cursor", {required("cam_x"), required("cam_y")})},
        {"singletap", bind_operation(t, &DesktopTouch::singletap, "singletap")},
        {"tap", bind_operation(t, &DesktopTouch::tap, "tap")},
        {"press", bind_operation(t, &DesktopTouch::press, "press", {required("off_hand_coords")})},
        {"release", bind_operation(t, &DesktopTouch::release, "release")},
    };
}

// Pressure arrives through its own function, so press takes no parameter here, unlike the press of
// the touch table.
GestureEventHandlers::FunctionTable pen_table(const std::shared_ptr<DesktopPenInput>& p) {
    return {
        {"move_cursor", bind_operation(p, &DesktopPenInput::move_cursor, "move_cursor", {required("cam_x"), required("cam_y")})},
        {"tap", bind_operation(p, &DesktopPenInput::tap, "tap")},
        {"press", bind_operation(p, &DesktopPenInput::press, "press")},
        {"release", bind_operation(p, &DesktopPenInput::release, "release")},
        {"update_pressure",
         bind_operation(p, &DesktopPenInput::update_pressure, "update_pressure", {required("pressure")})},
        {"eraser_activate", bind_operation(p, &DesktopPenInput::eraser_activate, "eraser_activate")},
        {"eraser_deactivate", bind_operation(p, &DesktopPenInput::eraser_deactivate, "eraser_deactivate")},
        {"update_pen", bind_operation(p, &DesktopPenInput::update_pen, "update_pen")},
    };
}

// level is optional, so an event may trigger this function without supplying one.
GestureEventHandlers::FunctionTable aoi_table(const std::shared_ptr<AreaOfInterest>& a) {
    return {{"update_spacing_level",
             bind_operation(a, &AreaOfInterest::update_spacing_level, "update_spacing_level", {optional("level")})}};
}

GestureEventHandlers::FunctionTable monitor_tracker_table(const std::shared_ptr<MonitorTracker>& m) {
    return {{"change_monitor", bind_operation(m, &MonitorTracker::change_monitor, "change_monitor")}};
}

GestureEventHandlers::FunctionTable nose_box_table(const std::shared_ptr<NoseBox>& n) {
    // The first row's two names differ: events ask for show_nose_box, while the method bound is
    // update_nose_box. resolve compares the left-hand name, so a request for "update_nose_box" is
    // refused.
    return {
        {"show_nose_box", bind_operation(n, &NoseBox::update_nose_box, "update_nose_box", {optional("nose_point")})},
        {"update_nose_box_centre",
         bind_operation(n, &NoseBox::update_nose_box_centre, "update_nose_box_centre", {required("nose_box_centre")})},
        {"remove_nose_box", bind_operation(n, &NoseBox::remove_nose_box, "remove_nose_box")},
    };
}

// Here the function name of the pair is itself the mode to change to. No table is searched, so a
// name that is no mode is not refused at this point; it reaches the mode change method when the
// trigger runs. The method and the name are copied into the lambda, which keeps the trigger
// independent of the caller's variables.
TriggerFunction mode_change_func(GestureEventHandlers::ModeChangeMethod change, const std::string& name) {
    return make_trigger<>("ModeChange " + name, {}, std::function<void()>([change, name] { change(name); }));
}

// One list serves both the real trigger made in the constructor and the unbound one, so a check
// against the unbound function sees the same parameters as the running one.
const std::vector<Param>& iterative_mode_change_params() {
    static const std::vector<Param> params{optional("mode")};
    return params;
}

}  // namespace

std::vector<Param> GestureEventHandlers::parameters_of(const std::string& handler_name,
                                                       const std::string& function_name) {
    // The trigger is a temporary that ends with this statement, so its parameter list is returned
    // as a copy and not by reference.
    return *trigger_parameters(unbound_func(handler_name, function_name));
}

// Needs no registry, hence static. The order of the search is IterativeModeChange, the built-in
// kinds, then the keyboard kinds, and the first match answers. A new built-in handler has to be
// entered both here and in the constructor's _handlers, or one of the two lookups will refuse its
// name.
TriggerFunction GestureEventHandlers::unbound_func(const std::string& handler_name, const std::string& function_name) {
    using Unbound = std::function<TriggerFunction(const std::string&)>;
    // Filled once, on the first call. The lambdas capture nothing, and each builds its table only
    // when its handler is asked for.
    static const std::vector<std::pair<std::string, Unbound>> built_in = {
        {"ModeChange", [](const std::string& n) { return mode_change_func(nullptr, n); }},
        {"DesktopMouse",
         [](const std::string& n) {
             return resolve(mouse_table(std::shared_ptr<DesktopMouse>(), "screen_precent_x", "screen_precent_y"), n,
                            "DesktopMouse");
         }},
        {"AOIMouse",
         [](const std::string& n) { return resolve(mouse_table(std::shared_ptr<AOIMouse>(), "x", "y"), n, "AOIMouse"); }},
        {"DesktopTouch", [](const std::string& n) { return resolve(touch_table(nullptr), n, "DesktopTouch"); }},
        {"DesktopPenInput", [](const std::string& n) { return resolve(pen_table(nullptr), n, "DesktopPenInput"); }},
        {"AreaOfInterest", [](const std::string& n) { return resolve(aoi_table(nullptr), n, "AreaOfInterest"); }},
        {"MonitorTracker", [](const std::string& n) { return resolve(monitor_tracker_table(nullptr), n, "MonitorTracker"); }},
        {"NoseBox", [](const std::string& n) { return resolve(nose_box_table(nullptr), n, "NoseBox"); }},
    };
    // Answered ahead of the tables because the function name plays no part: whatever it is, the
    // result is the same function, as in the bound getter.
    if (handler_name == "IterativeModeChange")
        return make_trigger<Value>("set_next_mode", iterative_mode_change_params(), std::function<void(Value)>([](Value) {}));
    for (const auto& [name, unbound] : built_in)
        if (name == handler_name) return unbound(function_name);
    // A kind without an unbound function is passed over in the loop below and ends in the same
    // error as an unknown handler name.
    static const std::vector<HandlerKind> more = keyboard_handler_kinds();
    for (const auto& kind : more)
        if (kind.name == handler_name && kind.unbound) return kind.unbound(function_name);
    throw RuntimeError({"Attempt to get an undefined event handler:", handler_name});
}

GestureEventHandlers::GestureEventHandlers(ModeChangeMethod mode_change_method, ViewAccess view,
                                           std::vector<HandlerKind> more_kinds)
    : _view(std::move(view)), _mode_change_method(std::move(mode_change_method)) {
    // The one callable every "IterativeModeChange" pair gets: the mode change method itself. Any
    // value an event passes (a level, a speed) is a mode name, kept as text like a modes-file key.
    _iterative_mode_change = make_trigger<Value>(
        "set_next_mode", iterative_mode_change_params(), std::function<void(Value)>([change = _mode_change_method](Value mode) {
            // A null value becomes nullopt, which asks for the next mode of the iteration order.
            // It must be caught before the conversion below, which would turn it into a mode name.
            if (mode.is_null()) return change(std::nullopt);
            // Lists and maps go in as their JSON text, so a list of 1 and 2 becomes the name
            // "[1,2]"; the remaining values go through key_text.
            change(mode.is_array() || mode.is_object() ? mode.dump() : key_text(mode));
        }));
    // Wraps a private member getter as a plain function of the name, so built-in and added kinds
    // can sit in one list. The wrappers hold this, which is why the registry can be neither copied
    // nor assigned: a copy's list would still call into the first object.
    auto getter = [this](TriggerFunction (GestureEventHandlers::*g)(const std::string&)) {
        return [this, g](const std::string& name) { return (this->*g)(name); };
    };
    // Only the getters are entered here. No slot is filled until a request runs one of them.
    _handlers = {
        {"ModeChange", getter(&GestureEventHandlers::_get_mode_change_func)},
        {"IterativeModeChange", getter(&GestureEventHandlers::_get_mode_iterative_change_func)},
        {"DesktopMouse", getter(&GestureEventHandlers::_get_desktop_mouse_func)},
        {"AOIMouse", getter(&GestureEventHandlers::_get_aoi_mouse_func)},
        {"DesktopTouch", getter(&GestureEventHandlers::_get_desktop_touch_func)},
        {"DesktopPenInput", getter(&GestureEventHandlers::_get_desktop_pen_func)},
        {"AreaOfInterest", getter(&GestureEventHandlers::_get_aoi_func)},
        {"MonitorTracker", getter(&GestureEventHandlers::_get_monitor_tracker_func)},
        {"NoseBox", getter(&GestureEventHandlers::_get_nose_box_func)},
    };
    // The keyboard kinds go behind the caller's, and both go behind the built-in ones. Since
    // get_handler_func takes the first match, a caller's kind wins over a keyboard kind with the
    // same name, but a kind called "DesktopMouse" would never be reached.
    for (auto& kind : keyboard_handler_kinds()) more_kinds.push_back(std::move(kind));
    for (auto& kind : more_kinds) {
        // Taken out of kind first, as the wrapper needs its own copy. It passes this registry to
        // the getter, which can then use view, shared_object and the shared tracker and area.
        auto g = std::move(kind.getter);
        _handlers.emplace_back(std::move(kind.name), [this, g](const std::string& name) { return g(*this, name); });
    }
}

// Names are compared exactly, including case. An unknown handler name throws before any object is
// made, whereas an unknown function name is noticed only after the getter has made the handler's
// object.
TriggerFunction GestureEventHandlers::get_handler_func(const std::string& handler_name,
                                                       const std::string& function_name) {
    for (const auto& [name, getter] : _handlers)
        if (name == handler_name) return getter(function_name);
    throw RuntimeError({"Attempt to get an undefined event handler:", handler_name});
}

// Returns a copy of the first row with this exact name, so the table may be a temporary. Asking
// the DesktopMouse table for "tap", for instance, throws with the text ending in "function:tap
// from DesktopMouse".
TriggerFunction GestureEventHandlers::resolve(const FunctionTable& table, const std::string& function_name,
                                              const std::string& label) {
    for (const auto& [name, fn] : table)
        if (name == function_name) return fn;
    throw RuntimeError("Attempt to get an undefined event handler function:" + function_name + " from " + label);
}

// Makes the tracker if no request has done so yet. Handlers entered from outside thus get the same
// object as the built-in ones, whichever comes first.
std::shared_ptr<MonitorTracker> GestureEventHandlers::monitor_tracker() {
    _check_monitor_tracker_initialized();
    return _monitor_tracker;
}

// May create two objects, as the area of interest brings the monitor tracker with it.
std::shared_ptr<AreaOfInterest> GestureEventHandlers::area_of_interest() {
    _check_aoi_initialized();
    return _aoi;
}

// ---- getters

TriggerFunction GestureEventHandlers::_get_mode_change_func(const std::string& name) {
    return mode_change_func(_mode_change_method, name);
}

// The function name is ignored; each pair gets a copy of the one trigger made in the constructor.
TriggerFunction GestureEventHandlers::_get_mode_iterative_change_func(const std::string&) {
    return _iterative_mode_change;
}

// The mouse is shared, so a later request for move_cursor finds it already in use. restart_pointer
// therefore runs on each such request and not just when the object is made. Requests for the other
// functions, such as left_click, leave the pointer alone.
TriggerFunction GestureEventHandlers::_get_desktop_mouse_func(const std::string& name) {
    _check_mouse_initialized();
    if (name == "move_cursor") _mouse->restart_pointer();
    return resolve(mouse_table(_mouse, "screen_precent_x", "screen_precent_y"), name, "DesktopMouse");
}

TriggerFunction GestureEventHandlers::_get_aoi_mouse_func(const std::string& name) {
    _check_aoi_mouse_initialized();
    if (name == "move_cursor") _aoi_mouse->restart_pointer();
    return resolve(mouse_table(_aoi_mouse, "x", "y"), name, "AOIMouse");
}

TriggerFunction GestureEventHandlers::_get_desktop_touch_func(const std::string& name) {
    _check_touch_initialized();
    if (name == "move_cursor") _touch->restart_pointer();
    return resolve(touch_table(_touch), name, "DesktopTouch");
}

TriggerFunction GestureEventHandlers::_get_desktop_pen_func(const std::string& name) {
    _check_pen_initalized();
    if (name == "move_cursor") _pen->restart_pointer();
    return resolve(pen_table(_pen), name, "DesktopPenInput");
}

TriggerFunction GestureEventHandlers::_get_aoi_func(const std::string& name) {
    _check_aoi_initialized();
    return resolve(aoi_table(_aoi), name, "AreaOfInterest");
}

TriggerFunction GestureEventHandlers::_get_monitor_tracker_func(const std::string& name) {
    _check_monitor_tracker_initialized();
    return resolve(monitor_tracker_table(_monitor_tracker), name, "MonitorTracker");
}

TriggerFunction GestureEventHandlers::_get_nose_box_func(const std::string& name) {
    _check_nose_box_initialized();
    return resolve(nose_box_table(_nose_box), name, "NoseBox");
}

// ---- creators

void GestureEventHandlers::_check_monitor_tracker_initialized() {
    // Root of the creation order: the tracker needs no other object, and the other six kinds reach
    // it directly or through the area of interest.
    _fill(_monitor_tracker, "MonitorTracker", [] { return std::make_shared<MonitorTracker>(); });
}

// The tracker has to come first because the maker passes _monitor_tracker on as it stands; without
// this call the area could be built around a null pointer. Once both slots are filled, the calls
// change nothing.
void GestureEventHandlers::_check_aoi_initialized() {
    _check_monitor_tracker_initialized();
    _fill(_aoi, "AreaOfInterest", [this] { return std::make_shared<AreaOfInterest>(_view, _monitor_tracker); });
}

void GestureEventHandlers::_check_mouse_initialized() {
    _check_monitor_tracker_initialized();
    _fill(_mouse, "DesktopMouse", [this] { return std::make_shared<DesktopMouse>(_monitor_tracker); });
}

// Goes through the area of interest, which in turn asks for the tracker. On a fresh registry,
// created_objects then reads MonitorTracker, AreaOfInterest, AOIMouse.
void GestureEventHandlers::_check_aoi_mouse_initialized() {
    _check_aoi_initialized();
    _fill(_aoi_mouse, "AOIMouse", [this] { return std::make_shared<AOIMouse>(_aoi); });
}

void GestureEventHandlers::_check_touch_initialized() {
    _check_aoi_initialized();
    _fill(_touch, "DesktopTouch", [this] { return std::make_shared<DesktopTouch>(_aoi); });
}

void GestureEventHandlers::_check_pen_initalized() {
    _check_aoi_initialized();
    _fill(_pen, "DesktopPenInput", [this] { return std::make_shared<DesktopPenInput>(_aoi); });
}

// Takes the tracker directly and does not cause an area of interest to be made.
void GestureEventHandlers::_check_nose_box_initialized() {
    _check_monitor_tracker_initialized();
    _fill(_nose_box, "NoseBox", [this] { return std::make_shared<NoseBox>(_view, _monitor_tracker); });
}

}  // namespace velquin
