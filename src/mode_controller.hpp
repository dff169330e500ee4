#pragma once
// The interaction modes of the running system: which events are live, and switching them.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/model.hpp"
#include "event_mapper.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "tools/view.hpp"

namespace velquin {

class ModeController {
public:
    // general/view/show_mode_name, read once when the program's parts load.
    static void load();
    static bool SHOW_MODE_NAME();

    // Reads the modes file and maps the current mode's events into the model.
    ModeController(Model& model, View& view);
    ModeController(const ModeController&) = delete;
    ModeController& operator=(const ModeController&) = delete;

    // Any thread. No value: the successor of the current mode. The last request wins.
    void set_next_mode(const std::optional<std::string>& mode = std::nullopt);
    // At the start of each frame step, after the camera read.
    void change_mode_if_needed();
    // Removes every event of the current mode.
    void close();

    std::string current_mode() const {
        std::lock_guard lock(_next_mode_mutex);
        return _current_mode;
    }

private:
    // KeyError "mode_controller.json: no mode named <mode>" for a mode the file lacks.
    const ModeEventSet& events_of(const std::string& mode) const;
    // KeyError "mode_controller.json: Mode <mode> names undefined event <name>" for a name
    // events.json lacks.
    void _check_events_defined(const std::string& mode, const NameSet& event_names);

    ModeEditor _mode_editor;
    ModeEvents _modes;
    IterationOrder _iteration_order;
    // Written on the frame thread, read by requests from any thread.
    mutable std::mutex _next_mode_mutex;
    std::string _current_mode;
    std::string _next_mode;
    Model& _model;
    std::unique_ptr<GestureEventHandlers> _event_handlers;
    std::unique_ptr<EventMapper> _event_mapper;
    View* _view = nullptr;
};

}  // namespace velquin
