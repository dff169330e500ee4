#include "velquin_api.hpp"

#include <chrono>
#include <iostream>
#include <thread>

#include "core/errors.hpp"
#include "core/stop_signal.hpp"
#include "gesture_loader.hpp"
#include "tools/config.hpp"

namespace velquin {

std::mutex VelquinAPI::_lock;
std::unique_ptr<ModeEditor> VelquinAPI::_mode_editor;
std::unique_ptr<GestureEditor> VelquinAPI::_gestures_editor;
std::unique_ptr<EventEditor> VelquinAPI::_events_editor;
ConfigEditor* VelquinAPI::_config_editor = nullptr;
std::unique_ptr<Camera> VelquinAPI::_camera;
std::unique_ptr<View> VelquinAPI::_view;
std::atomic<bool> VelquinAPI::_view_hidden{false};
std::unique_ptr<Model> VelquinAPI::_model;
std::unique_ptr<ModeController> VelquinAPI::_mode_controller;
std::mutex VelquinAPI::_calibration_mutex;
std::optional<std::string> VelquinAPI::_calibrating;
Value VelquinAPI::_calibrating_params;
std::atomic<bool> VelquinAPI::_calibrating_pending{false};
std::atomic<bool> VelquinAPI::_mode_refused{false};
std::exception_ptr VelquinAPI::_calibration_error;
std::mutex VelquinAPI::_parts_lock;
void (*VelquinAPI::_check_to_use_hook)() = nullptr;
std::atomic<bool> VelquinAPI::_active{false};
std::atomic<bool> VelquinAPI::_stop_next_iteration{false};
VelquinAPI::CameraFactory VelquinAPI::_camera_factory;
std::shared_ptr<WindowBackend> VelquinAPI::_window_backend;

namespace {
void wait_step() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
// How long a frame step waits for the camera before it looks at the window instead.
constexpr std::chrono::milliseconds kFrameWait{100};
}  // namespace

ModuleKinds& VelquinAPI::_modules() {
    static ModuleKinds kinds = module_kinds();
    return kinds;
}

void VelquinAPI::load() {
    if (_mode_editor) return;
    auto mode_editor = std::make_unique<ModeEditor>();
    auto gestures_editor = std::make_unique<GestureEditor>();
    auto events_editor = std::make_unique<EventEditor>();
    _config_editor = &Config::instance().get_editor();
    _mode_editor = std::move(mode_editor);
    _gestures_editor = std::move(gestures_editor);
    _events_editor = std::move(events_editor);
}

void VelquinAPI::_require_loaded() {
    if (!_mode_editor) load();
}

void VelquinAPI::start() {
    std::lock_guard lock(_lock);
    if (_active) throw RuntimeError("VL already running");
    _require_loaded();
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Model> model;
    std::unique_ptr<View> view;
    std::unique_ptr<ModeController> mode_controller;
    try {
        {
            // A camera may hang in its open, where the stop signals' note is not looked at;
            // nothing of the system runs yet, so a stop from outside may end the process there.
            StopEndsAtOnce stop_at_once;
            camera = _camera_factory ? _camera_factory() : std::make_unique<Camera>();
        }
        model = std::make_unique<Model>();
        view = std::make_unique<View>(true, _view_hidden.load(), ConfigReader{}, _window_backend);
        mode_controller = std::make_unique<ModeController>(*model, *view);
    } catch (...) {
        // Nothing of a failed start keeps running: the capture thread and the device go.
        mode_controller.reset();
        if (view) view->close();
        if (camera) camera->close();
        throw;
    }
    std::lock_guard parts(_parts_lock);
    _camera = std::move(camera);
    _model = std::move(model);
    _view = std::move(view);
    _mode_controller = std::move(mode_controller);
    // A hide or show that came while the parts were made holds from the first frame.
    _view_hidden ? _view->hide() : _view->show();
    // Only now may another thread reach the parts.
    _active = true;
}

void VelquinAPI::_serve_calibration() {
    std::optional<std::string> name;
    Value params;
    {
        std::lock_guard lock(_calibration_mutex);
        name = _calibrating;
        params = _calibrating_params;
    }
    if (!name) return;
    // An unknown kind or a failing calibration is handed to the waiting caller; the request is
    // cleared, so later frames do not fail on it again.
    try {
        auto kind = _modules().find(*name);
        if (kind == _modules().end()) throw KeyError(*name);
        kind->second->calibrate(params);
    } catch (...) {
        std::lock_guard lock(_calibration_mutex);
        _calibration_error = std::current_exception();
    }
    {
        std::lock_guard lock(_calibration_mutex);
        _calibrating_params = nullptr;
        _calibrating.reset();
    }
    _calibrating_pending = false;
}

void VelquinAPI::run() {
    std::lock_guard lock(_lock);
    if (_calibrating_pending) _serve_calibration();
    if (_stop_next_iteration) {
        // The user may have closed the window first: then there is nothing left to stop.
        if (_active) _stop();
        _stop_next_iteration = false;
    }
    if (!_active) return;
    Frame frame = _camera->read_within(kFrameWait);
    // A stop from outside ends the system as the user's close does, before the frame can act.
    if (stop_requested()) {
        _stop_closing();
        return;
    }
    // A camera that gives no frame for a while (one that hangs) leaves the window to answer the
    // user's close all the same.
    if (frame.empty()) {
        _view->watch_for_close();
        if (_view->was_closed_by_user()) _stop_closing();
        return;
    }
    try {
        _mode_controller->change_mode_if_needed();
    } catch (...) {
        _mode_refused = true;
        throw;
    }
    _model->process_frame(frame);
    _view->update_display(frame);
    if (_view->was_closed_by_user() || stop_requested()) _stop_closing();
}

void VelquinAPI::_stop_closing() {
    std::cout << "closing" << std::endl;
    _stop();
}

void VelquinAPI::_stop() {
    {
        std::lock_guard parts(_parts_lock);
        _active = false;
    }
    // Closing releases held keys and buttons through trigger functions, which may call
    // change_mode or show_view: the parts lock is not held here.
    _view->close();
    _mode_controller->close();
    _camera->close();
    std::unique_ptr<ModeController> mode_controller;
    std::unique_ptr<View> view;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Model> model;
    {
        std::lock_guard parts(_parts_lock);
        mode_controller = std::move(_mode_controller);
        view = std::move(_view);
        camera = std::move(_camera);
        model = std::move(_model);
    }
    // The controller's handlers may still name the view and the model: they go first.
    mode_controller.reset();
    view.reset();
    camera.reset();
    model.reset();
    // A stop request that came while this stop ran has been served by it.
    _stop_next_iteration = false;
}

void VelquinAPI::stop() {
    if (!_active) throw RuntimeError("VL is not running");
    _stop_next_iteration = true;
    while (_stop_next_iteration) wait_step();
}

void VelquinAPI::calibrate_module(const std::optional<std::string>& name, const Value& params) {
    {
        std::lock_guard lock(_lock);
        if (_active) throw RuntimeError("Can't calibrate. VL already running");
        std::lock_guard calibration(_calibration_mutex);
        _calibrating = name;
        _calibrating_params = params;
        _calibration_error = nullptr;
        _calibrating_pending = name.has_value();
    }
    while (_calibrating_pending) wait_step();
    std::exception_ptr error;
    {
        std::lock_guard calibration(_calibration_mutex);
        std::swap(error, _calibration_error);
    }
    if (error) std::rethrow_exception(error);
}

void VelquinAPI::init_modules(const std::set<std::string>& names) {
    std::lock_guard lock(_lock);
    if (_active) throw RuntimeError("Can't pre initialize modules. VL already running");
    for (const auto& name : names) {
        auto kind = _modules().find(name);
        if (kind == _modules().end()) throw KeyError(name);
        kind->second->pre_initialize();
    }
}

void VelquinAPI::change_mode(const std::optional<std::string>& mode) {
    std::lock_guard parts(_parts_lock);
    if (!_active) throw RuntimeError("Can't change mode. VL not running");
    if (_check_to_use_hook) _check_to_use_hook();
    _mode_controller->set_next_mode(mode);
}

void VelquinAPI::show_view() {
    std::lock_guard parts(_parts_lock);
    _view_hidden = false;
    if (View* view = _view.get()) {
        if (_check_to_use_hook) _check_to_use_hook();
        view->show();
    }
}

void VelquinAPI::hide_view() {
    std::lock_guard parts(_parts_lock);
    _view_hidden = true;
    if (View* view = _view.get()) {
        if (_check_to_use_hook) _check_to_use_hook();
        view->hide();
    }
}

ConfigEditor& VelquinAPI::get_config_editor() {
    _require_loaded();
    return *_config_editor;
}
ModeEditor& VelquinAPI::get_mode_editor() {
    _require_loaded();
    return *_mode_editor;
}
GestureEditor& VelquinAPI::get_gestures_editor() {
    _require_loaded();
    return *_gestures_editor;
}
EventEditor& VelquinAPI::get_events_editor() {
    _require_loaded();
    return *_events_editor;
}

void VelquinAPI::set_camera_factory(CameraFactory factory) { _camera_factory = std::move(factory); }

void VelquinAPI::set_window_backend(std::shared_ptr<WindowBackend> window) {
    _window_backend = std::move(window);
}

void VelquinAPI::reset_for_tests() {
    std::lock_guard lock(_lock);
    std::lock_guard parts(_parts_lock);
    _mode_editor.reset();
    _gestures_editor.reset();
    _events_editor.reset();
    _config_editor = nullptr;
    _camera.reset();
    _view.reset();
    _model.reset();
    _mode_controller.reset();
    _view_hidden = false;
    _mode_refused = false;
    _active = false;
    _stop_next_iteration = false;
    _calibrating_pending = false;
    _calibrating.reset();
    _calibrating_params = nullptr;
    _calibration_error = nullptr;
    _camera_factory = nullptr;
    _window_backend.reset();
    _check_to_use_hook = nullptr;
}

}  // namespace velquin
