#pragma once
// Shared set-up of the handler tests: a data folder with a small config.json behind the shared
// configuration copy, the recording platform, and a view stand-in that records overlay pushes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/handler_support.hpp"
#include "platform/input_layers.hpp"
#include "platform/recording.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::testing {

// Every key the handlers read, with the values each test starts from.
inline Value default_config() {
    return Value::parse(R"({
        "general": {"camera": {"camera_nr": 0, "camera_w": 640, "camera_h": 480},
                    "view": {"window_name": "Velquin handler test", "show_mode_name": false}},
        "modules": {"hand": {"dom_hand": "Left"}, "body": {"mode": "no_equipment"}},
        "body_gestures": {
            "extremity_triggers": {
                "left_walking": {"coordinates": [80, 200], "activated": false, "action": "key_down", "key": "a"},
                "right_walking": {"coordinates": [230, 200], "activated": false, "action": "key_down", "key": "d"},
                "up_walking": {"coordinates": [150, 130], "activated": false, "action": "key_down", "key": "w"},
                "down_walking": {"coordinates": [150, 280], "activated": false, "action": "key_down", "key": "s"},
                "start_key": {"coordinates": [560, 80], "activated": false, "action": "key_press", "key": "enter"},
                "quit_key": {"coordinates": [560, 400], "activated": false, "action": "key_press", "key": "escape"},
                "up": {"coordinates": [320, 60], "activated": true, "action": "key_press", "key": "w"},
                "arm_left": {"coordinates": [80, 200], "activated": true, "action": "key_press", "key": "a"},
                "arm_right": {"coordinates": [560, 240], "activated": false, "action": "key_press", "key": "d"}
            },
            "exercises": {
                "no_equipment": {"walking": {"activated": true, "action": "key_down", "key": "w"},
                                 "squat": {"activated": false, "action": "key_press", "key": "space"}},
                "equipment": {"bicep_curl": {"activated": true, "action": "key_press", "key": "space"}}
            }
        },
        "handlers": {
            "aoi": {"spacing_levels": [0.5, 0.6, 0.7]},
            "mouse": {"smoothing": 1},
            "zoom": {"smoothing": 1, "speed": 1},
            "scroll": {"speed": 1},
            "touch": {"radius": 5, "smoothing": 1},
            "eye_mode_switch": {"enable": true}
        },
        "events": {"nose_tracking": {"nose_box_percentage_size": 0.1,
                                     "nose_box_centre_X": 0.5, "nose_box_centre_Y": 0.5},
                   "keyboard": {"landmarks": ["index", "middle"], "gesture_type": "pinch",
                                "single_tap_min_bound": 0.05, "single_tap_max_bound": 0.6,
                                "hold_press_min_duration": 0.8, "default_key_font_size": 0.8,
                                "default_key_width": 40, "default_key_height": 40,
                                "default_key_bg_colour": [64, 64, 64], "default_transparency": 0.6}}
    })");
}

// The folder of one test process, removed when the process ends; a child that a death test
// forks ends too, and leaves the folder to its parent.
struct ProcessDataFolder {
    ProcessDataFolder()
        : owner(::getpid()),
          dir(std::filesystem::temp_directory_path() / ("velquin-handlers-" + std::to_string(owner))) {
        std::filesystem::create_directories(dir);
    }
    ProcessDataFolder(const ProcessDataFolder&) = delete;
    ProcessDataFolder& operator=(const ProcessDataFolder&) = delete;
    ~ProcessDataFolder() {
        if (::getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    const pid_t owner;
    const std::filesystem::path dir;
};

// Points the data folder at a fresh copy of default_config() once per process, and puts every
// key back to its default before each test.
inline void reset_config() {
    static const ProcessDataFolder folder;
    static const bool written = [] {
        std::ofstream(folder.dir / "config.json") << default_config().dump(4);
        set_data_path(folder.dir.string());
        return true;
    }();
    (void)written;
    auto& editor = Config::instance().get_editor();
    std::function<void(const Value&, const std::string&)> walk = [&](const Value& node, const std::string& path) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            std::string p = path.empty() ? it.key() : path + "/" + it.key();
            if (it->is_object())
                walk(*it, p);
            else
                editor.update(p, *it);
        }
    };
    walk(default_config(), "");
}

inline void set_config(const std::string& path, const Value& value) {
    Config::instance().get_editor().update(path, value);
}

struct Push {
    std::string name;
    Value values;
};

// A view stand-in: frame 480 x 640 and a list of every push.
struct RecordingView {
    std::vector<Push> pushes;
    ViewAccess access() {
        return ViewAccess([] { return std::pair<int, int>{480, 640}; },
                          [this](const std::string& name, const Value& values) { pushes.push_back({name, values}); });
    }
};

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_config();
        platform::PacedInput::set_fail_safe(true);
        use_platform({});
    }
    void TearDown() override { platform::PacedInput::set_fail_safe(true); }

    // Replaces the recording platform by one with these options.
    platform::RecordingPlatform& use_platform(platform::RecordingOptions options) {
        rec_.reset();
        rec_ = std::make_unique<platform::ScopedPlatform<platform::RecordingPlatform>>(std::move(options));
        return **rec_;
    }
    platform::RecordingPlatform& rec() { return **rec_; }
    std::vector<std::string> lines() { return rec().log_lines(); }

    RecordingView view;

private:
    std::unique_ptr<platform::ScopedPlatform<platform::RecordingPlatform>> rec_;
};

}  // namespace velquin::testing
