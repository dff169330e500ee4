#pragma once
// The control facade of the running system. Class-level state only: there is one running system
// per process, and the class is never instantiated.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/model.hpp"
#include "core/module.hpp"
#include "core/value.hpp"
#include "mode_controller.hpp"
#include "tools/camera.hpp"
#include "tools/json_editors/config_editor.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "tools/view.hpp"

namespace velquin {

class VelquinAPI {
public:
    VelquinAPI() = delete;

    // Sets up the class-level fields: reads the modes, gestures and events files. Called once
    // by the program after the dominant-hand dialog has saved its choices.
    static void load();

    static void start();
    // One frame step. After a stop from outside (stop_signal.hpp) it stops the system as the
    // user's close does.
    static void run();
    // From another thread than the one calling run(): returns once a frame step served it.
    static void stop();
    static bool get_state() { return _active.load(); }
    // Whether a stop request waits for a frame step to serve it.
    static bool stop_pending() { return _stop_next_iteration.load(); }
    // True once after run() failed because the mode it was asked for could not be mapped in
    // (the running mode was kept).
    static bool take_mode_refusal() { return _mode_refused.exchange(false); }
    static void calibrate_module(const std::optional<std::string>& name,
                                 const Value& params = nullptr);
    // Whether a calibration request waits for a frame step to serve it.
    static bool calibration_pending() { return _calibrating_pending.load(); }
    static void init_modules(const std::set<std::string>& names);
    static void change_mode(const std::optional<std::string>& mode = std::nullopt);
    static void show_view();
    static void hide_view();
    static ConfigEditor& get_config_editor();
    static ModeEditor& get_mode_editor();
    static GestureEditor& get_gestures_editor();
    static EventEditor& get_events_editor();

    // Where start() takes its camera from; tests hand it a video file or a script. Empty means
    // the configured camera.
    using CameraFactory = std::function<std::unique_ptr<Camera>()>;
    static void set_camera_factory(CameraFactory factory);
    // Where start() takes its view's window from; empty means OpenCV's window.
    static void set_window_backend(std::shared_ptr<WindowBackend> window);

    // The running system's parts, for a driving component that inspects them; null while stopped.
    static Model* model() { return _model.get(); }
    static View* view() { return _view.get(); }
    static ModeController* mode_controller() { return _mode_controller.get(); }

    // Forgets everything (tests): stops nothing, so only call it while stopped.
    static void reset_for_tests();
    // Tests: called by change_mode, show_view and hide_view between finding the running parts
    // and using them, to widen the window in which a stop could come between.
    static void set_check_to_use_hook_for_tests(void (*hook)()) { _check_to_use_hook = hook; }

private:
    static void _stop();
    // The user closed the window or pressed Esc, or a signal asked the program to stop.
    static void _stop_closing();
    static void _serve_calibration();
    static void _require_loaded();

    static std::mutex _lock;
    static std::unique_ptr<ModeEditor> _mode_editor;
    static std::unique_ptr<GestureEditor> _gestures_editor;
    static std::unique_ptr<EventEditor> _events_editor;
    static ConfigEditor* _config_editor;
    static std::unique_ptr<Camera> _camera;
    static std::unique_ptr<View> _view;
    static std::atomic<bool> _view_hidden;
    static std::unique_ptr<Model> _model;
    static std::unique_ptr<ModeController> _mode_controller;

    // A pending calibration: set under _calibration_mutex, polled through _calibrating_pending.
    static std::mutex _calibration_mutex;
    static std::optional<std::string> _calibrating;
    static Value _calibrating_params;
    static std::atomic<bool> _calibrating_pending;
    static std::atomic<bool> _mode_refused;
    static std::exception_ptr _calibration_error;

    // Guards the running parts' lifetime against the operations callable from any thread:
    // change_mode, show_view and hide_view check and use the parts under it, start installs them
    // and _stop takes them away under it. Never held while a part runs a trigger function.
    static std::mutex _parts_lock;
    static void (*_check_to_use_hook)();

    static std::atomic<bool> _active;
    static std::atomic<bool> _stop_next_iteration;
    static ModuleKinds& _modules();
    static CameraFactory _camera_factory;
    static std::shared_ptr<WindowBackend> _window_backend;
};

}  // namespace velquin
