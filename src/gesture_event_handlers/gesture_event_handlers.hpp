#pragma once
// The handler registry: turns a trigger pair of the events file, [handler name, function name],
// into a trigger function bound to a shared handler object, making each object (and those it is
// built from) on the first pair that needs it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gesture_event_handlers/handler_support.hpp"
#include "gesture_event_handlers/trigger_adapter.hpp"

namespace velquin {

class MonitorTracker;
class AreaOfInterest;
class DesktopMouse;
class AOIMouse;
class DesktopTouch;
class DesktopPenInput;
class NoseBox;

class GestureEventHandlers {
public:
    // The mode controller's set_next_mode: a mode name, or none for the next mode of the
    // iteration order.
    using ModeChangeMethod = std::function<void(std::optional<std::string> mode)>;
    // function name -> trigger function, in the order a handler's table is built.
    using FunctionTable = std::vector<std::pair<std::string, TriggerFunction>>;
    // A handler kind entered from outside the built-in set (the keyboard, game and exercise
    // handlers): its handler name and its getter, which takes the function name.
    struct HandlerKind {
        std::string name;
        std::function<TriggerFunction(GestureEventHandlers& registry, const std::string& function_name)> getter;
        // The function resolved against a table of no objects: only its parameters are read.
        std::function<TriggerFunction(const std::string& function_name)> unbound = nullptr;
    };

    // Creates no handler object.
    GestureEventHandlers(ModeChangeMethod mode_change_method, ViewAccess view,
                         std::vector<HandlerKind> more_kinds = {});
    GestureEventHandlers(const GestureEventHandlers&) = delete;
    GestureEventHandlers& operator=(const GestureEventHandlers&) = delete;

    // RuntimeError("Attempt to get an undefined event handler:", handler_name) for a name that
    // is not in the table; the undefined-function error of the handler's table otherwise.
    TriggerFunction get_handler_func(const std::string& handler_name, const std::string& function_name);

    // The parameters of a function of the built-in handler kinds, found without making any
    // handler object; the same refusals as get_handler_func for names it does not know.
    static std::vector<Param> parameters_of(const std::string& handler_name, const std::string& function_name);
    // The same function bound to no object, for binding checks: it must never be called.
    static TriggerFunction unbound_func(const std::string& handler_name, const std::string& function_name);

    // ---- for handler kinds entered from outside
    // Looks `function_name` up in `table`; RuntimeError("Attempt to get an undefined event
    // handler function:<name> from <label>") when it is not there.
    static TriggerFunction resolve(const FunctionTable& table, const std::string& function_name,
                                   const std::string& label);
    const ViewAccess& view() const { return _view; }
    std::shared_ptr<MonitorTracker> monitor_tracker();
    std::shared_ptr<AreaOfInterest> area_of_interest();
    // The one object of a kind per registry, made by `make` on first use.
    template <class T, class Make>
    std::shared_ptr<T> shared_object(const std::string& slot, Make make) {
        for (const auto& [name, object] : _more_objects)
            if (name == slot) return std::static_pointer_cast<T>(object);
        std::shared_ptr<T> made = make();
        _more_objects.emplace_back(slot, made);
        _created.push_back(slot);
        return made;
    }

    // Names of the objects made so far, in the order they were made.
    const std::vector<std::string>& created_objects() const { return _created; }

private:
    TriggerFunction _get_mode_change_func(const std::string& name);
    TriggerFunction _get_mode_iterative_change_func(const std::string& name);
    TriggerFunction _get_desktop_mouse_func(const std::string& name);
    TriggerFunction _get_aoi_mouse_func(const std::string& name);
    TriggerFunction _get_desktop_touch_func(const std::string& name);
    TriggerFunction _get_desktop_pen_func(const std::string& name);
    TriggerFunction _get_aoi_func(const std::string& name);
    TriggerFunction _get_monitor_tracker_func(const std::string& name);
    TriggerFunction _get_nose_box_func(const std::string& name);

    void _check_monitor_tracker_initialized();
    void _check_aoi_initialized();
    void _check_mouse_initialized();
    void _check_aoi_mouse_initialized();
    void _check_touch_initialized();
    void _check_pen_initalized();
    void _check_nose_box_initialized();

    template <class T, class Make>
    void _fill(std::shared_ptr<T>& slot, const char* name, Make make) {
        if (slot) return;
        slot = make();  // a constructor that throws leaves the slot empty for the next request
        _created.push_back(name);
    }

    ViewAccess _view;
    ModeChangeMethod _mode_change_method;
    TriggerFunction _iterative_mode_change;
    std::shared_ptr<AreaOfInterest> _aoi;
    std::shared_ptr<MonitorTracker> _monitor_tracker;
    std::shared_ptr<AOIMouse> _aoi_mouse;
    std::shared_ptr<DesktopMouse> _mouse;
    std::shared_ptr<DesktopTouch> _touch;
    std::shared_ptr<DesktopPenInput> _pen;
    std::shared_ptr<NoseBox> _nose_box;
    std::vector<std::pair<std::string, std::shared_ptr<void>>> _more_objects;
    std::vector<std::pair<std::string, std::function<TriggerFunction(const std::string&)>>> _handlers;
    std::vector<std::string> _created;
};

}  // namespace velquin
