// One bound, one answer: for every row of the table of bounds, each concrete setting of the
// shipped config.json at its bound and just beyond it is refused by the start-up checks exactly
// when it is refused by the parts of the program that read it (events, handlers, the modules'
// positions, gestures and detectors, the camera, the in-air keyboard and its overlay).
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>

#include <opencv2/core/utils/logger.hpp>

#include "body_module/body_gesture.hpp"
#include "body_module/body_landmark_detector.hpp"
#include "body_module/body_position.hpp"
#include "core/setting_limits.hpp"
#include "gesture_event_handlers/extremity_circles.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_event_handlers/in_air_keyboard.hpp"
#include "gesture_event_handlers/keyboard.hpp"
#include "gesture_events/gesture_events.hpp"
#include "hand_module/hand_gesture.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "handler_test_support.hpp"
#include "shipped_data.hpp"
#include "tools/camera.hpp"
#include "tools/config.hpp"
#include "tools/config_checks.hpp"
#include "tools/config_reader.hpp"
#include "tools/display_element.hpp"
#include "tools/json_editors/json_editor.hpp"

namespace velquin {
namespace {

using Names = std::vector<std::string>;

class SettingBounds : public testing::HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        // The camera's reader opens the camera: no camera here is no news.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
        std::filesystem::copy_file(std::string(VELQUIN_SOURCE_DIR) + "/data/in_air_keyboard.json",
                                   get_data_path() + "/in_air_keyboard.json",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // What every reader refused, reading `config` as the running program does.
    Names readers_refuse(const Value& config) {
        {
            auto& editor = Config::instance().get_editor();
            std::unique_lock lock(editor.mutex());
            editor.get_all_data() = config;
        }
        // What the parts print on the way (a body gesture its name, touch and pen their set-up).
        ::testing::internal::CaptureStdout();
        Names said;
        auto read = [&](const std::function<void()>& reader) {
            try {
                reader();
            } catch (const std::exception& e) {
                said.emplace_back(e.what());
            }
        };
        EventContext context;
        context.config = document_config_reader(config);
        const GestureEvents classes(context);
        // Every event of the shipped files, every class without arguments, and an exercise event
        // of every exercise and a trigger event of every target.
        for (const auto& [name, definition] : events.items())
            read([&] { classes.get_event(definition["type"])(definition["args"]); });
        for (const auto& type : classes.get_event_names()) read([&] { classes.get_event(type)(Value::object()); });
        for (const auto& [mode, exercises] : config["body_gestures"]["exercises"].items())
            for (const auto& [exercise, record] : exercises.items())
                read([&] { classes.get_event("ExerciseEvent")(Value{{"exercise_name", exercise}, {"mode", mode}}); });
        Names targets;
        for (const auto& [name, record] : config["body_gestures"]["extremity_triggers"].items())
            targets.push_back(name);
        // Every handler the shipped events call, and the nose box.
        GestureEventHandlers registry([](std::optional<std::string>) {}, view.access());
        for (const auto& [name, definition] : events.items())
            for (const auto& [trigger, pair] : definition["triggers"].items())
                read([&] { registry.get_handler_func(pair[0], pair[1]); });
        read([&] { registry.get_handler_func("NoseBox", "show_nose_box"); });
        read([&] { ExtremityCircles(view.access()).set_extremity_circles_dict(targets); });
        read([&] { InAirKeyboard(view.access(), std::make_shared<Keyboard>(), nullptr); });
        read([&] { InAirKeyboardElement element(document_config_reader(config)); });
        // The modules' parts and the camera.
        read([] { HandGesture::queue_bound(); });
        read([] { BodyGesture::queue_bound(); });
        read([] { HandLandmarkDetector([](const HandTrackerOptions&) { return nullptr; }); });
        read([] { BodyLandmarkDetector([](const PoseTrackerOptions&) { return nullptr; }); });
        read([&] {
            BodyPosition::_reset_class_fields();
            BodyPosition(std::make_shared<LandmarkMap>(), NameSet(targets.begin(), targets.end()))
                ._calculate_primitives();
        });
        read([&] { Camera camera(document_config_reader(config)); });
        ::testing::internal::GetCapturedStdout();
        return said;
    }

    const Value events = testing::read_data_file("events.json");
};

// The settings of `config` a pattern with "*" names, as slash paths.
Names settings_named(const Value& config, const std::string& pattern) {
    Names found{""};
    for (const auto& key : split_path(pattern)) {
        Names next;
        for (const auto& path : found) {
            const Value& node = path.empty() ? config : config[Value::json_pointer("/" + path)];
            if (!node.is_object()) continue;
            for (const auto& [name, value] : node.items())
                if (key == "*" || key == name) next.push_back(path.empty() ? name : path + "/" + name);
        }
        found = next;
    }
    return found;
}

// The value at its bound and just beyond it, and for a whole number a fraction between.
std::vector<double> tries_of(const limits::SettingBound& bound, bool whole) {
    const double step = whole ? 1 : 0.001;
    std::vector<double> out;
    if (bound.min != -limits::OPEN) out.insert(out.end(), {bound.min, bound.min - step});
    if (bound.max != limits::OPEN) out.insert(out.end(), {bound.max, bound.max + step});
    if (whole) out.push_back(bound.min != -limits::OPEN ? bound.min + 0.5 : bound.max - 0.5);
    return out;
}

TEST_F(SettingBounds, EveryStartUpBoundIsTheOneItsReadersUse) {
    const Value shipped = testing::read_data_file("config.json");
    int walked = 0, rows = 0, settings = 0;
    for (const auto& bound : limits::setting_bounds()) {
        if (bound.file != "config.json") continue;
        const Names paths = settings_named(shipped, std::string(bound.path));
        ++rows, settings += static_cast<int>(paths.size());
        EXPECT_FALSE(paths.empty()) << bound.path << " names no setting of the shipped config.json";
        for (const auto& path : paths) {
            const Value::json_pointer at("/" + path);
            const Value& value = shipped[at];
            const bool whole = (value.is_array() ? value.at(0) : value).is_number_integer();
            for (double v : tries_of(bound, whole)) {
                Value config = shipped;
                const Value number = whole && v == std::trunc(v) ? Value(static_cast<long long>(v)) : Value(v);
                if (value.is_array())
                    for (auto& element : config[at]) element = number;
                else
                    config[at] = number;
                const std::string named = "config.json: " + path + " must be";
                std::string check;
                try {
                    config_checks::check_all(document_config_reader(config));
                } catch (const std::exception& e) {
                    check = e.what();
                }
                EXPECT_TRUE(check.empty() || check.rfind(named, 0) == 0) << "another setting refused: " << check;
                Names refused;
                for (const auto& said : readers_refuse(config))
                    if (said.find(named) != std::string::npos) refused.push_back(said);
                EXPECT_EQ(!check.empty(), !refused.empty())
                    << path << " = " << number.dump() << ": the check says \"" << check << "\", the readers "
                    << ::testing::PrintToString(refused);
                ++walked;
            }
        }
    }
    std::cout << "[ BOUNDS   ] " << rows << " rows, " << settings << " settings, " << walked
              << " values walked" << std::endl;
    EXPECT_GT(walked, 100);
}

}  // namespace
}  // namespace velquin
