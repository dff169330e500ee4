#pragma once
// What the whole-road tests share: where the photograph and the models are, and a private data
// folder whose current mode turns a thumbs-up into a left click and the hand's movement into
// pointer movement.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_fixtures.hpp"
#include "vision/hand_tracker.hpp"

namespace velquin::e2e {

inline std::filesystem::path fixtures_dir() {
    const char* env = std::getenv("VELQUIN_FIXTURES_DIR");
    return env && *env ? env : VELQUIN_FIXTURES_DIR;
}
inline std::filesystem::path photo_path() { return fixtures_dir() / "hands" / "thumbs-up.png"; }
inline std::filesystem::path models_dir() { return std::filesystem::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models"; }

// Why a whole-road test cannot run here, or nothing when it can.
inline std::optional<std::string> missing_for_road(bool needs_display = true) {
    if (needs_display) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return "DISPLAY is not set: no X display for the whole-road tests";
    }
    if (!std::filesystem::exists(photo_path())) return "the photograph " + photo_path().string() + " is absent";
    for (const auto& file : hand_model_files(1))
        if (!std::filesystem::exists(models_dir() / file))
            return "the model file " + (models_dir() / file).string() + " is absent (setup/fetch-assets.sh)";
    return std::nullopt;
}

// The shipped data folder, plus the mode "thumbs_up_mouse" as the current one: the palm's
// centre moves the pointer, a thumbs-up of the "Right" hand (a thumbs-up photo of a left hand,
// mirrored by the camera) clicks, or presses and releases with `press_and_release`.
class RoadData : public testing::AppDataDir {
public:
    explicit RoadData(bool press_and_release = false) {
        std::filesystem::remove(path + "/ml_models");  // left by an earlier test of this process
        std::filesystem::create_directory_symlink(models_dir(), path + "/ml_models");

        Value config = read_json("config.json");
        config["general"]["view"]["window_name"] = window_name;
        write_json("config.json", config);

        Value gestures = read_json("gestures.json");
        gestures["hand"]["thumbs_up"] = {{"thumb_stretched", true}, {"index_folded", true}};
        write_json("gestures.json", gestures);

        Value events = read_json("events.json");
        events["thumbs_up_move"] = {{"type", "HandActiveEvent"},
                                    {"args", Value::object()},
                                    {"triggers", {{"move", {"DesktopMouse", "move_cursor"}}}},
                                    {"bodypart_names_to_type", {{"Right", "hand"}}}};
        Value triggers = press_and_release ? Value{{"press", {"DesktopMouse", "left_press"}},
                                                   {"release", {"DesktopMouse", "left_release"}}}
                                           : Value{{"click", {"DesktopMouse", "left_click"}}};
        events["thumbs_up_click"] = {{"type", "ClickPressEvent"},
                                     {"args", {{"gesture_type", "thumbs_up"}}},
                                     {"triggers", triggers},
                                     {"bodypart_names_to_type", {{"Right", "hand"}}}};
        write_json("events.json", events);

        Value modes = read_json("mode_controller.json");
        modes["modes"]["thumbs_up_mouse"] = {"thumbs_up_move", "thumbs_up_click"};
        modes["iteration_order"]["thumbs_up_mouse"] = "thumbs_up_mouse";
        modes["current_mode"] = "thumbs_up_mouse";
        write_json("mode_controller.json", modes);
    }

    std::string clip() const { return path + "/clip.avi"; }

    // Adds an event of the body module (an exercise state and an extremity target) to the current
    // mode, so the body module runs beside the hand module.
    void add_body_event() {
        Value events = read_json("events.json");
        events["body_beside"] = {{"type", "GesturesActiveEvent"},
                                 {"args", {{"desired_gesture_states", {{"body", {{"squat_down_state", true},
                                                                                  {"up_extremity", true}}}}}}},
                                 {"triggers", {{"active", {"Keyboard", "space"}}}},
                                 {"bodypart_names_to_type", {{"body", "body"}}}};
        write_json("events.json", events);
        Value modes = read_json("mode_controller.json");
        modes["modes"]["thumbs_up_mouse"].push_back("body_beside");
        write_json("mode_controller.json", modes);
    }

    // Unique, so the tests find their own camera window among any others on the display.
    const std::string window_name = "Velquin e2e " + std::to_string(::getpid());
};

}  // namespace velquin::e2e
