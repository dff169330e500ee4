#include "program.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "body_module/body_module.hpp"
#include "core/package_root.hpp"
#include "core/start_thread.hpp"
#include "core/stop_signal.hpp"
#include "event_mapper.hpp"
#include "gesture_event_handlers/in_air_keyboard.hpp"
#include "gesture_events/gesture_events.hpp"
#include "hand_module/hand_module.hpp"
#include "mode_controller.hpp"
#include "platform/platform.hpp"
#include "platform/senders.hpp"
#include "speech_module/ask_lirra.hpp"
#include "speech_module/speech_module.hpp"
#include "tools/config_checks.hpp"
#include "tools/json_editors/data_upgrade.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/in_air_keyboard_editor.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "velquin_api.hpp"

namespace velquin {

void load_program(const std::function<void(std::string_view)>& after_step) {
    // OpenCV's own threads stay out: the inference threads have the cores shared out among
    // them, and its thread library aborts the process when the system refuses it a thread.
    cv::setNumThreads(0);
    static std::mutex mutex;
    static PackageRoot root = [] {
        PackageRoot r;
        r.set_component("gesture_events", [] {
            load_gesture_events();
            // The shared copy is parsed now: every setting is checked before anything uses one.
            config_checks::check_all(shared_config());
        });
        // Each data file is read once here by the component that uses it, so a malformed one
        // stops the program at start, with its name, and not when it is first needed.
        r.set_component("gesture_event_handlers", [] {
            // A key whose click could not be carried out would end the program when clicked.
            InAirKeyboardEditor keyboard;
            if (auto problem = InAirKeyboard::file_problem(keyboard.get_all_data()); !problem.empty())
                throw ValueError("Malformed data file " + keyboard.path + ": " + problem);
        });
        r.set_component("hand_module", [] { load_hand_module(); });
        r.set_component("body_module", [] { load_body_module(); });
        r.set_component("speech_module", [] { load_speech_module(); });
        r.set_component("gesture_loader", [] { GestureEditor(); });
        r.set_component("event_mapper", [] {
            EventEditor events;
            check_events_file_triggers(events, GestureEvents());
        });
        r.set_component("mode_controller", [] {
            ModeController::load();
            ModeEditor modes;
            EventEditor events;
            check_every_mode(modes, events, GestureEvents());
        });
        return r;
    }();
    std::lock_guard lock(mutex);
    root.load(after_step);
}

std::optional<ProgramOptions> parse_program_options(const std::vector<std::string>& args, std::ostream& err) {
    ProgramOptions options;
    for (const auto& arg : args) {
        if (arg != "--calibrate") {
            err << "velquin: unknown option " << arg << " (the one option is --calibrate)" << std::endl;
            return std::nullopt;
        }
        options.calibrate = true;
    }
    return options;
}

void calibrate_body_module() {
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread asker = start_thread("calibration request", [&] {
        try {
            VelquinAPI::calibrate_module("body");
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    // A step before the request is stored serves nothing; the one after it runs the calibration.
    while (!done) {
        VelquinAPI::run();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    asker.join();
    if (error) std::rethrow_exception(error);
}

void end_program() {
    Ask_LIRRA::release_process_assistant();
    platform::drain_all_senders();
}

int run_program(const ProgramOptions& options, const std::function<void()>& dialog, std::ostream& err) {
    install_stop_signal_handler();
    // A closed output (a `tee` that ended first) or a file-size limit fails the write, not the program.
    ignore_write_signals();
    int status = 0;
    const auto let_go = [] { platform::current_platform().let_go_for_good(); };
    bool watched = false;
    try {
        // Every screen and cursor coordinate is in physical pixels from here on.
        platform::current_platform().SetProcessDPIAware();
        // Before anything reads them: the files of a kept data folder take in what a newer build
        // ships, and the user hears what of theirs stayed against it.
        for (const auto& line : data_upgrade::upgrade_data_folder()) err << "velquin: " << line << std::endl;
        load_program();
        // No thread of the program's own is running yet.
        start_window_library("velquin");
        // Before anything is pressed: a stop from outside lets go of it first of all.
        start_stop_watcher(let_go);
        watched = true;
        if (!stop_requested()) dialog();
        VelquinAPI::load();
        // After the dialog, which writes the walking targets: calibrated ones are kept.
        if (options.calibrate && !stop_requested()) calibrate_body_module();
        if (!stop_requested()) {
            VelquinAPI::start();
            run_until_stopped(err);
        }
    } catch (const std::exception& e) {
        err << "velquin: " << e.what() << std::endl;
        status = 1;
    }
    // A thread that will not be joined (a recogniser that never returns) is left to the process's
    // end, holding nothing: from here on nothing is pressed, and what a sender holds is let go.
    if (watched) let_go();
    end_within(STOP_LIMIT, status);
    end_program();
    return status_after_stop(status);
}

void run_until_stopped(std::ostream& err) {
    while (VelquinAPI::get_state()) {
        try {
            VelquinAPI::run();
        } catch (const std::exception& e) {
            if (!VelquinAPI::take_mode_refusal()) throw;
            err << "velquin: " << e.what() << std::endl;
        }
    }
}

}  // namespace velquin
