// The program itself over malformed data folders: it stops at start with one line that names
// the file and the key or name, exit status 1, and every file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_fixtures.hpp"
#include "e2e/child_process.hpp"
#include "tools/json_editors/json_format.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

using Folder = velquin::testing::AppDataDir;

// Regular files by content; anything else only by name (a FIFO is not read).
std::map<std::string, std::string> files_in(const Folder& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.symlink_status().type() == std::filesystem::file_type::regular ? dir.read(name)
                                                                                           : "(not a regular file)";
    }
    return files;
}

// Changes one member of a data file, written in the data files' own notation (NaN, Infinity).
std::function<void(Folder&)> edit(const std::string& file, std::function<void(Value&)> change) {
    return [=](Folder& dir) {
        Value v = dir.read_json(file);
        change(v);
        dir.write(file, write_json(v));
    };
}

// Sets one setting of config.json; `json` is in the data files' notation.
std::function<void(Folder&)> set_config(const std::string& path, const std::string& json) {
    return edit("config.json", [=](Value& v) { v[Value::json_pointer("/" + path)] = read_json(json); });
}

std::function<void(Folder&)> remove_config(const std::string& path) {
    return edit("config.json", [=](Value& v) {
        const auto at = path.rfind('/');
        v[Value::json_pointer("/" + path.substr(0, at))].erase(path.substr(at + 1));
    });
}

struct Case {
    const char* what;
    std::function<void(Folder&)> spoil;
    std::string line;  // "{dir}" stands for the data folder
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.what << '"'; }

// Each case runs as a test of its own, so that the cases run side by side.
class DataErrorsTest : public ::testing::TestWithParam<Case> {};

TEST_P(DataErrorsTest, StopsTheProgramWithOneLineNamingFileAndKey) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
    const Case& c = GetParam();
    velquin::testing::TempDataDir out;  // the program's output, apart from the data folder
    Folder dir;
    c.spoil(dir);
    const auto before = files_in(dir);
    std::string line = c.line;
    if (auto at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir.path);

    ChildProcess program({E2E_PROGRAM}, {{"VELQUIN_DATA_DIR", dir.path}}, out.path);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait(60s), 1);
    EXPECT_EQ(program.err(), "velquin: " + line + "\n");
    EXPECT_EQ(files_in(dir), before);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

const std::string whole_from_1 = "a whole number from 1 to 2147483647, not ";

// Malformed data files.
INSTANTIATE_TEST_SUITE_P(Files, DataErrorsTest, ::testing::ValuesIn(std::vector<Case>{
    {"config.json cut short", [](Folder& d) { d.write("config.json", "{\"general\": "); },
     "Malformed data file {dir}/config.json: expecting a value at line 1 column 13"},
    {"no general", edit("config.json", [](Value& v) { v.erase("general"); }),
     "config.json: general/camera/camera_nr is missing"},
    {"no general/camera", edit("config.json", [](Value& v) { v["general"].erase("camera"); }),
     "config.json: general/camera/camera_nr is missing"},
    {"camera_nr that wraps", edit("config.json", [](Value& v) { v["general"]["camera"]["camera_nr"] = 4294967297LL; }),
     "config.json: general/camera/camera_nr must be a whole number from 0 to 2147483647, not 4294967297"},
    {"camera_w that wraps", edit("config.json", [](Value& v) { v["general"]["camera"]["camera_w"] = 4294967936LL; }),
     "config.json: general/camera/camera_w must be " + whole_from_1 + "4294967936"},
    {"gesture queue of 0", edit("config.json", [](Value& v) { v["modules"]["hand"]["gestures_max_pos_queue"] = 0; }),
     "config.json: modules/hand/gestures_max_pos_queue must be null or " + whole_from_1 + "0"},
    {"no hand to track", edit("config.json", [](Value& v) { v["modules"]["hand"]["max_num_hands"] = 0; }),
     "config.json: modules/hand/max_num_hands must be " + whole_from_1 + "0"},
    {"unknown current mode", edit("mode_controller.json", [](Value& v) { v["current_mode"] = "nowhere"; }),
     "Malformed data file {dir}/mode_controller.json: current_mode names no mode: nowhere"},
    {"unknown next mode", edit("mode_controller.json", [](Value& v) { v["iteration_order"]["extra"] = "nowhere"; }),
     "Malformed data file {dir}/mode_controller.json: iteration_order/extra names no mode: nowhere"},
    {"nested list in the modes file", edit("mode_controller.json", [](Value& v) { v["extra"]["a"] = Value::parse("[[1]]"); }),
     "Malformed data file {dir}/mode_controller.json: extra/a: unhashable type: 'set' (a list held as a set "
     "cannot hold a list)"},
    {"layout naming no key", edit("in_air_keyboard.json", [](Value& v) { v["layouts"]["extra"] = {"zz"}; }),
     "Malformed data file {dir}/in_air_keyboard.json: layout \"extra\" names no key: \"zz\""},
    {"keyboard without keys", edit("in_air_keyboard.json", [](Value& v) { v.erase("keys"); }),
     "Malformed data file {dir}/in_air_keyboard.json: missing \"keys\""},
    {"no keyboard file", [](Folder& d) { std::filesystem::remove(d.path + "/in_air_keyboard.json"); },
     "Missing data file: {dir}/in_air_keyboard.json"},
    {"event without args",
     edit("events.json",
          [](Value& v) {
              v["extra"] = {{"type", "ClickPressEvent"}, {"triggers", Value::object()},
                            {"bodypart_names_to_type", Value::object()}};
          }),
     "Malformed data file {dir}/events.json: event \"extra\" lacks \"args\""},
    {"trigger function that cannot take the event's values",
     edit("events.json",
          [](Value& v) {
              v["extra"] = {{"type", "PalmHeightChangeEvent"}, {"args", Value::object()},
                            {"triggers", {{"level_change", {"ModeChange", "desktop_mouse"}}}},
                            {"bodypart_names_to_type", {{"Right", "hand"}}}};
          }),
     "events.json: event extra: trigger level_change passes 1 argument to ModeChange desktop_mouse, which takes 0 "
     "arguments"},
    {"gesture section that is a list", edit("gestures.json", [](Value& v) { v["extra"] = Value::array(); }),
     "Malformed data file {dir}/gestures.json: section \"extra\" must be an object"},
    {"config.json a link to itself",
     [](Folder& d) {
         std::filesystem::remove(d.path + "/config.json");
         std::filesystem::create_symlink("config.json", d.path + "/config.json");
     },
     "Cannot read data file {dir}/config.json: Too many levels of symbolic links"},
    {"config.json a FIFO",
     [](Folder& d) {
         std::filesystem::remove(d.path + "/config.json");
         ::mkfifo((d.path + "/config.json").c_str(), 0600);
     },
     "Cannot read data file {dir}/config.json: not a regular file"},
}), case_name);

const std::string pixels = " must be a pixel position [x, y] of two whole numbers from -100000 to 100000, not ";
const std::string up = "config.json: body_gestures/extremity_triggers/up/coordinates" + pixels;

// Settings that the program would misuse, or fail on only later, stop it at start.
INSTANTIATE_TEST_SUITE_P(Settings, DataErrorsTest, ::testing::ValuesIn(std::vector<Case>{
    {"a third hand", set_config("modules/hand/dom_hand", "\"Middle\""),
     "config.json: modules/hand/dom_hand must be \"Left\" or \"Right\", not \"Middle\""},
    {"an endless sensitivity", set_config("modules/hand/position_pinch_sensitivity", "-Infinity"),
     "config.json: modules/hand/position_pinch_sensitivity must be a finite number, not -Infinity"},
    {"a confidence that is no number", set_config("modules/hand/min_detection_confidence", "NaN"),
     "config.json: modules/hand/min_detection_confidence must be a number from 0 to 1, not NaN"},
    {"a confidence above 1", set_config("modules/hand/min_tracking_confidence", "5"),
     "config.json: modules/hand/min_tracking_confidence must be a number from 0 to 1, not 5"},
    {"a confidence too large to hold", set_config("modules/body/ankle_visibility_threshold", "1e999"),
     "config.json: modules/body/ankle_visibility_threshold must be a number from 0 to 1, not Infinity"},
    {"a target at infinity", set_config("body_gestures/extremity_triggers/up/coordinates", "[Infinity, 60]"),
     up + "[Infinity,60]"},
    {"a target beyond any screen", set_config("body_gestures/extremity_triggers/up/coordinates", "[1e10, 60]"),
     up + "[10000000000.0,60]"},
    {"a target of texts", set_config("body_gestures/extremity_triggers/up/coordinates", "[\"a\", \"b\"]"),
     up + "[\"a\",\"b\"]"},
    {"a target of one number", set_config("body_gestures/extremity_triggers/up/coordinates", "[1]"),
     up + "[1]"},
    {"a fractional target", set_config("body_gestures/extremity_triggers/arm_left/coordinates", "[80.5, 240]"),
     "config.json: body_gestures/extremity_triggers/arm_left/coordinates" + pixels + "[80.5,240]"},
    {"triggers that are a list", set_config("body_gestures/extremity_triggers", "[1]"),
     "config.json: body_gestures/extremity_triggers must be a map, not [1]"},
    {"a trigger landmark the body has not", set_config("body_gestures/extremity_triggers/up/landmark", "\"chin\""),
     "config.json: body_gestures/extremity_triggers/up/landmark must be \"nose_extremity\", "
     "\"left_wrist_extremity\", \"right_wrist_extremity\", \"left_ankle_extremity\" or "
     "\"right_ankle_extremity\", not \"chin\""},
    {"a trigger key no game key", set_config("body_gestures/extremity_triggers/up/key", "\"spcae\""),
     "config.json: body_gestures/extremity_triggers/up/key must be a key name of the game keys, not \"spcae\""},
    {"no speech model named", remove_config("modules/speech/language"),
     "config.json: modules/speech/language is missing"},
    {"a fractional radius", set_config("modules/body/extremity_circle_radius", "30.5"),
     "config.json: modules/body/extremity_circle_radius must be " + whole_from_1 + "30.5"},
    {"a frame count with an exponent", set_config("events/nose_scroll/frames_for_switch", "1e2"),
     "config.json: events/nose_scroll/frames_for_switch must be " + whole_from_1 + "100.0"},
    {"an unknown body mode", set_config("modules/body/mode", "\"gym\""),
     "config.json: modules/body/mode must be \"equipment\" or \"no_equipment\", not \"gym\""},
    {"no exercise table for a mode", remove_config("body_gestures/exercises/equipment"),
     "config.json: body_gestures/exercises/equipment is missing"},
    {"a walking target the dialog writes gone", remove_config("body_gestures/extremity_triggers/down_walking"),
     "config.json: body_gestures/extremity_triggers/down_walking is missing"},
    {"an exercise count of 0", set_config("body_gestures/exercises/equipment/bicep_curl/count_to_activate", "0"),
     "config.json: body_gestures/exercises/equipment/bicep_curl/count_to_activate must be " + whole_from_1 +
         "0"},
    {"an empty area of interest", set_config("handlers/aoi/spacing_levels", "[0.3, 0]"),
     "config.json: handlers/aoi/spacing_levels must be a list of at least one number above 0 and at most 1, "
     "not [0.3,0]"},
    {"palm levels out of order", set_config("events/palm_height_change/levels", "[0.2, 0.1]"),
     "config.json: events/palm_height_change/levels must be a list of numbers in ascending order, not [0.2,0.1]"},
    {"a typing finger the hand has not", set_config("events/keyboard/landmarks", "[\"index\", \"toe\"]"),
     "config.json: events/keyboard/landmarks must be a list of fingers among thumb, index, middle, ring and "
     "pinky, not [\"index\",\"toe\"]"},
    {"a setting read only by a zoom event gone", remove_config("events/zoom/movement_threshold"),
     "config.json: events/zoom/movement_threshold is missing"},
    {"a show-mode switch that is text", set_config("general/view/show_mode_name", "\"yes\""),
     "config.json: general/view/show_mode_name must be true or false, not \"yes\""},
}), case_name);

}  // namespace
