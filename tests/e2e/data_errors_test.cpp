// The program itself over its data folder: a malformed file or setting stops it at start with one
// line that names the file and the key or name, exit status 1, and every file as it was; a value
// the files give a meaning to lets the start go on.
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
#include "tools/json_editors/temp_data_dir.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

using Folder = velquin::testing::AppDataDir;

// Regular files by content; anything else only by name (a FIFO is not read).
std::map<std::string, std::string> files_in(const Folder& dir) {
    // Keyed by name, because a directory is listed in no particular order and two snapshots must
    // compare equal whenever the files do. A file that the program adds or removes shows as a
    // difference as well.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        // symlink_status() looks at the entry itself. Following it would fail on the link that
        // names itself, and opening a FIFO for reading would block until somebody writes to it.
        files[name] = entry.symlink_status().type() == std::filesystem::file_type::regular ? dir.read(name)
                                                                                           : "(not a regular file)";
    }
    return files;
}

// Changes one member of a data file, written in the data files' own notation (NaN, Infinity).
std::function<void(Folder&)> edit(const std::string& file, std::function<void(Value&)> change) {
    // Captures copies, because the function returned here runs much later, in the test's body,
    // when the arguments of edit() are long gone.
    return [=](Folder& dir) {
        // Reads the file as it is at the moment of the call. Several edits of one file can
        // therefore be run in turn, each building on what the one before wrote.
        Value v = dir.read_json(file);
        change(v);
        dir.write(file, write_json(v));
    };
}

// Sets one setting of config.json; `json` is in the data files' notation.
std::function<void(Folder&)> set_config(const std::string& path, const std::string& json) {
    // `path` is written as the messages name a setting, without a leading slash, and a JSON
    // pointer needs one: "handlers/scroll/speed" becomes "/handlers/scroll/speed". The value is
    // parsed only when the case runs.
    return edit("config.json", [=](Value& v) { v[Value::json_pointer("/" + path)] = read_json(json); });
}

// Removes one setting and leaves its neighbours, for the cases that expect "is missing".
std::function<void(Folder&)> remove_config(const std::string& path) {
    return edit("config.json", [=](Value& v) {
        // Splits at the last slash: "events/zoom/movement_threshold" erases movement_threshold
        // from the object at /events/zoom. The path must hold at least one slash; a member at the
        // top of the file is removed with edit() and erase() instead, as the case without
        // `general` does.
        const auto at = path.rfind('/');
        v[Value::json_pointer("/" + path.substr(0, at))].erase(path.substr(at + 1));
    });
}

// The file replaced by a symbolic link to its own name.
std::function<void(Folder&)> link_to_itself(const std::string& file) {
    return [=](Folder& d) {
        // The name has to be free first, since create_symlink() fails on one that exists.
        std::filesystem::remove(d.path + "/" + file);
        // The target is a bare file name, which the system looks up in the link's own folder.
        // There it finds the link again, so each open fails with "Too many levels of symbolic
        // links", the text these cases expect.
        std::filesystem::create_symlink(file, d.path + "/" + file);
    };
}

// One start of the program: how the data folder is changed beforehand and the one line that must
// come of it. The test adds the "velquin: " in front and the line end, so `line` holds neither.
struct Case {
    // Also becomes the test's name through case_name(). Within one suite the names must still
    // differ after that, because GoogleTest refuses two parameters of the same name.
    const char* what;
    // Gets a fresh folder of its own, so cases cannot disturb each other when they run side by
    // side.
    std::function<void(Folder&)> spoil;
    std::string line;  // "{dir}" stands for the data folder
};

// GoogleTest finds this by its name and argument type and uses it in its messages. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.what << '"'; }

// What a start that takes every file tells on a machine without a camera.
const std::string kNoCamera = "Could not read the frame: camera 0 could not be opened";

// Each case runs as a test of its own, so that the cases run side by side.
class DataErrorsTest : public ::testing::TestWithParam<Case> {};

// Prepares a folder, spoils it, runs the program over it and compares exit status, error output
// and files. The suites below all use this one body, including the one whose values are accepted:
// there too the start ends with status 1 and one line, that of the missing camera.
TEST_P(DataErrorsTest, StopsTheStartWithOneLine) {
    const char* display = std::getenv("DISPLAY");
    // Skipped, not failed, for an unset and for an empty DISPLAY alike, since the program could
    // not get as far as the line the case is about.
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
    const Case& c = GetParam();
    // Only cases that expect the camera's line depend on there being no camera. With one attached
    // the program would run on instead of stopping there; the other cases stop before that point
    // and still run.
    if (c.line == kNoCamera && std::filesystem::exists("/dev/video0"))
        GTEST_SKIP() << "a camera is attached (/dev/video0)";
    // The child's output files are created in here. In the data folder they would appear as new
    // files in the comparison at the end.
    velquin::testing::TempDataDir out;  // the program's output, apart from the data folder
    Folder dir;
    c.spoil(dir);
    // Taken after the spoiling, so that the comparison shows what the program changed and not what
    // the case did. edit() writes the whole file anew, and a snapshot from before it would differ
    // at once.
    const auto before = files_in(dir);
    std::string line = c.line;
    // The folder's path is known only now, so the expected line carries a placeholder of 5
    // characters. Only its first occurrence is replaced, which means a line can name the folder
    // once; a line without it, such as those that start with "config.json:", stays as it is.
    if (auto at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir.path);

    ChildProcess program({E2E_PROGRAM}, {{"VELQUIN_DATA_DIR", dir.path}}, out.path);
    ASSERT_TRUE(program.started());
    // A program that is still running after the minute, or that died of a signal, gives -1 here.
    // So a start that hangs or crashes fails the case just as one that ends with another status
    // does.
    EXPECT_EQ(program.wait(60s), 1);
    // Compared whole, so a second line or a stray warning fails the case even when the right line
    // is there too.
    EXPECT_EQ(program.err(), "velquin: " + line + "\n");
    // A refused start must not have repaired, completed or rewritten a file, and must not have
    // left a new one behind.
    EXPECT_EQ(files_in(dir), before);
}

// GoogleTest takes only letters, digits and underscores in the name of a parameter, so everything
// else becomes an underscore: "config.json cut short" runs as config_json_cut_short. Two texts
// that differ only in their punctuation would end up the same.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// Ends just before the refused value, so a case adds the value as the program writes it:
// whole_from_1 + "30.5". The upper bound is the largest 32-bit signed integer.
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
     "config.json: general/camera/camera_w must be a whole number from 1 to 8192, not 4294967936"},
    {"gesture queue of 0", edit("config.json", [](Value& v) { v["modules"]["hand"]["gestures_max_pos_queue"] = 0; }),
     "config.json: modules/hand/gestures_max_pos_queue must be null or " + whole_from_1 + "0"},
    {"no hand to track", edit("config.json", [](Value& v) { v["modules"]["hand"]["max_num_hands"] = 0; }),
     "config.json: modules/hand/max_num_hands must be a whole number from 1 to 2, not 0"},
    {"unknown current mode", edit("mode_controller.json", [](Value& v) { v["current_mode"] = "nowhere"; }),
     "Malformed data file {dir}/mode_controller.json: current_mode names no mode: nowhere"},
    {"unknown next mode", edit("mode_controller.json", [](Value& v) { v["iteration_order"]["touch"] = "nowhere"; }),
     "Malformed data file {dir}/mode_controller.json: iteration_order/touch names no mode: nowhere"},
    {"a next mode of no mode", edit("mode_controller.json", [](Value& v) { v["iteration_order"]["ghost"] = "touch"; }),
     "Malformed data file {dir}/mode_controller.json: iteration_order/ghost: no mode is named ghost"},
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
              // The event has its other members, though empty, so the missing "args" is the one
              // thing to complain about. It is added under a new name and leaves the shipped
              // events as they are.
              v["extra"] = {{"type", "ClickPressEvent"}, {"triggers", Value::object()},
                            {"bodypart_names_to_type", Value::object()}};
          }),
     "Malformed data file {dir}/events.json: event \"extra\" lacks \"args\""},
    {"trigger function that cannot take the event's values",
     edit("events.json",
          [](Value& v) {
              // Every name used here exists; what does not fit is the number of values. The
              // level_change trigger hands over one, and the ModeChange function it is tied to
              // takes none. This can be seen only by looking at event and handler together, not at
              // either alone.
              v["extra"] = {{"type", "PalmHeightChangeEvent"}, {"args", Value::object()},
                            {"triggers", {{"level_change", {"ModeChange", "desktop_mouse"}}}},
                            {"bodypart_names_to_type", {{"Right", "hand"}}}};
          }),
     "events.json: event extra: trigger level_change passes 1 argument to ModeChange desktop_mouse, which takes 0 "
     "arguments"},
    {"gesture section that is a list", edit("gestures.json", [](Value& v) { v["extra"] = Value::array(); }),
     "Malformed data file {dir}/gestures.json: section \"extra\" must be an object"},
    {"config.json a link to itself", link_to_itself("config.json"),
     "Cannot read data file {dir}/config.json: Too many levels of symbolic links"},
    {"config.json a FIFO",
     [](Folder& d) {
         // mkfifo() fails on a name that exists, so the file goes first. The FIFO is readable by
         // its owner, which leaves its kind as the reason for the refusal. A program that simply
         // opened it would block for want of a writer and run into the time limit.
         std::filesystem::remove(d.path + "/config.json");
         ::mkfifo((d.path + "/config.json").c_str(), 0600);
     },
     "Cannot read data file {dir}/config.json: not a regular file"},
}), case_name);

// The middle of the message, shared by the coordinate cases. It starts with a space because it
// follows the setting's name directly, and ends where the refused value goes.
const std::string pixels = " must be a pixel position [x, y] of two numbers from -100000 to 100000, not ";
// With "[1]" added this reads "... up/coordinates must be a pixel position ..., not [1]". The
// values are given as the program prints them, not as the case wrote them: [1e10, 60] comes back
// as [10000000000.0,60].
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
     "config.json: events/nose_scroll/frames_for_switch must be a whole number from 1 to 2147483647, not 100.0"},
    {"a body mode with no exercises", set_config("modules/body/mode", "\"gym\""),
     "config.json: modules/body/mode must be the name of a table of body_gestures/exercises: no_equipment, "
     "equipment, not \"gym\""},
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
    {"a setting the start mode's zoom event reads gone", remove_config("events/zoom/movement_threshold"),
     "events.json: event desktop_zoom: config.json: events/zoom/movement_threshold is missing"},
    {"a scroll that would flood the desktop", set_config("handlers/scroll/speed", "1e9"),
     "config.json: handlers/scroll/speed must be a number from -100 to 100, not 1000000000.0"},
    {"a zoom that would flood the desktop", set_config("handlers/zoom/speed", "-1e308"),
     "config.json: handlers/zoom/speed must be a number from -100 to 100, not -1e+308"},
    {"a camera wider than any", set_config("general/camera/camera_w", "1000000000"),
     "config.json: general/camera/camera_w must be a whole number from 1 to 8192, not 1000000000"},
    {"a million hands", set_config("modules/hand/max_num_hands", "1000000"),
     "config.json: modules/hand/max_num_hands must be a whole number from 1 to 2, not 1000000"},
    {"a speech model outside its folder", set_config("modules/speech/language", "\"../../../../..\""),
     "config.json: modules/speech/language must be the name of a folder in data/ml_models/speech, not "
     "\"../../../../..\""},
    {"a bar for no spoken command",
     edit("config.json",
          [](Value& v) { v["modules"]["speech"]["command_bars"]["close windw"] = Value{{"fit", -1.0}}; }),
     "config.json: modules/speech/command_bars/close windw is no spoken command (no gesture of gestures.json's "
     "speech section requires it)"},
    {"a key font that is no number", set_config("events/keyboard/default_key_font_size", "NaN"),
     "config.json: events/keyboard/default_key_font_size must be a number from 0 to 100, not NaN"},
    {"a key wider than any screen", set_config("events/keyboard/default_key_width", "2147483647"),
     "config.json: events/keyboard/default_key_width must be a whole number from 1 to 100000, not 2147483647"},
    {"a keyboard key beyond any screen",
     edit("in_air_keyboard.json", [](Value& v) { v["keys"]["a"]["x"] = 2147483647; }),
     "Malformed data file {dir}/in_air_keyboard.json: key \"a\": \"x\" must be a number from -100000 to 100000, not "
     "2147483647"},
    {"a keyboard key font too large to draw",
     edit("in_air_keyboard.json", [](Value& v) { v["keys"]["a"]["font_size"] = 1e300; }),
     "Malformed data file {dir}/in_air_keyboard.json: key \"a\": \"font_size\" must be a fractional number from 0 "
     "to 100, not 1e+300"},
}), case_name);

// The first start after a build of this revision over a data folder that the build of f70178e
// made for a user: one line per file that kept the user's against a shipped change, then the
// start goes on with the upgraded files; the next start says nothing of it.
TEST(DataUpgradeStart, SaysWhatStayedOnceAndStartsOnTheUpgradedFiles) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
    // Both starts are expected to get as far as the camera and to end there, so an attached one
    // would keep the first of them running.
    if (std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "a camera is attached (/dev/video0)";
    velquin::testing::TempDataDir out, dir;
    // Works on a copy, because the build step below writes to its target and the fixture has to
    // stay as it is for the next run. copy_file() takes single files, so the fixture folder must
    // not contain folders.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VELQUIN_FIXTURES_DIR) + "/data_f70178e"))
        std::filesystem::copy_file(entry.path(), dir.path + "/" + entry.path().filename().string());
    // Runs the script cmake/seed_data.cmake over the copied folder. CMake needs the -D definitions
    // before the -P that names the script, or the script would not see them. The single quotes
    // keep paths with spaces in one piece when the shell splits the command.
    const std::string build = std::string("'") + CMAKE_COMMAND + "' -DSOURCE='" + VELQUIN_SOURCE_DIR +
                              "/data' -DTARGET='" + dir.path + "' -P '" + VELQUIN_SOURCE_DIR + "/cmake/seed_data.cmake'";
    // Stops the test here when the script fails, since starts over a folder that was not upgraded
    // would only report confusing differences. The message shows the command, so it can be run by
    // hand.
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    std::string said;
    // Two starts over the same folder, with nothing changed in between, because the point is what
    // the second one no longer says.
    for (int start = 0; start < 2; ++start) {
        ChildProcess program({E2E_PROGRAM}, {{"VELQUIN_DATA_DIR", dir.path}}, out.path);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(60s), 1);
        // Read before the next start, which empties the same output file when it opens it. The
        // "--" closes each start's part, so the comparison also shows which of the two said what.
        said += program.err() + "--\n";
    }
    // In order: the one line about config.json, the camera's line and the end of the first start,
    // then only the camera's line for the second. The notice given twice, or only at the second
    // start, would not match.
    EXPECT_EQ(said, "velquin: config.json: kept yours where the shipped file changed: "
                    "modules/speech/command_bars/paste/margin, modules/speech/command_bars/next mode/fit, "
                    "modules/speech/command_bars/copy selection/margin; the bar of \"next mode\" now stands under "
                    "\"switch to next mode\"; the bar of \"copy selection\" now stands under \"copy selected text\"\n"
                    "velquin: " + kNoCamera + "\n--\nvelquin: " + kNoCamera + "\n--\n");
    // Read from disk after the upgrade and both starts, so a mode lost or reset at any of these
    // steps would show here.
    EXPECT_EQ(read_json(dir.read("mode_controller.json"))["current_mode"], "speech");
}

// Sets the action of the in-air key "a".
std::function<void(Folder&)> key_action(const std::string& json) {
    // Replaces only the action and leaves the key's other members valid, so that the message is
    // about the action. An action is a list of its name and a list of arguments. That is why
    // press_special_combination, whose single argument is itself a list of keys, has one more pair
    // of brackets than press_special.
    return edit("in_air_keyboard.json", [=](Value& v) { v["keys"]["a"]["action"] = read_json(json); });
}

std::function<void(Folder&)> extra_key(const std::string& name) {
    // Gives the key a position well inside the allowed range and no action, which leaves its name
    // as the only thing to refuse. The name is used as a plain member name and not as a pointer,
    // so the empty name works too. The cases try both sides of the rule: no character at all, and
    // one character that lies above U+FFFF.
    return edit("in_air_keyboard.json", [=](Value& v) { v["keys"][name] = {{"x", 0}, {"y", 0}}; });
}

// One rule for every file: each in-air key's click is checked with the keyboard's own tables, a
// body mode is a table of the exercises, every bound is its readers', and the bars file is read
// as every data file is, its phrases and fields as config.json's.
INSTANTIATE_TEST_SUITE_P(OneRule, DataErrorsTest, ::testing::ValuesIn(std::vector<Case>{
    {"an in-air key action nobody has", key_action(R"(["explode", []])"),
     "Malformed data file {dir}/in_air_keyboard.json: key \"a\": \"action\" names none of the keyboard's actions "
     "(link, speech_to_text, press_special, toggle_caps_lock, switch_layout, press_special_combination): "
     "\"explode\""},
    {"a special key that does not exist", key_action(R"(["press_special", ["hyperspace"]])"),
     "Malformed data file {dir}/in_air_keyboard.json: key \"a\": \"press_special\": names no special key: "
     "\"hyperspace\""},
    {"a combination holding a key that does not exist", key_action(R"(["press_special_combination", [["ctrl", "hyper"]]])"),
     "Malformed data file {dir}/in_air_keyboard.json: key \"a\": \"press_special_combination\": holds \"hyper\", "
     "which is neither one character of the basic plane nor a special key"},
    {"a link with two arguments", key_action(R"(["link", ["https://example.org", "again"]])"),
     "Malformed data file {dir}/in_air_keyboard.json: key \"a\": \"link\" takes 1 argument, not 2"},
    {"a key named with nothing", extra_key(""),
     "Malformed data file {dir}/in_air_keyboard.json: key \"\": a key without an action types its name, which must "
     "be one character of the basic plane"},
    {"a key named outside the basic plane", extra_key("\U0001F600"),
     "Malformed data file {dir}/in_air_keyboard.json: key \"\U0001F600\": a key without an action types its name, "
     "which must be one character of the basic plane"},
    {"a body mode that is an exercise", set_config("modules/body/mode", "\"no_equipment/walking\""),
     "config.json: modules/body/mode must be the name of a table of body_gestures/exercises: no_equipment, "
     "equipment, not \"no_equipment/walking\""},
    {"a body mode that is a table inside one", set_config("modules/body/mode", "\"equipment/bicep_curl/states\""),
     "config.json: modules/body/mode must be the name of a table of body_gestures/exercises: no_equipment, "
     "equipment, not \"equipment/bicep_curl/states\""},
    {"a nose scroll that switches at once", set_config("events/nose_scroll/frames_for_switch", "0"),
     "config.json: events/nose_scroll/frames_for_switch must be a whole number from 1 to 2147483647, not 0"},
    {"the bars file a link to itself", link_to_itself("speech_command_bars.json"),
     "Cannot read data file {dir}/speech_command_bars.json: Too many levels of symbolic links"},
    {"a bar of a phrase nobody says",
     edit("speech_command_bars.json", [](Value& v) { v["command_bars"]["pasta"] = v["command_bars"]["paste"]; }),
     "speech_command_bars.json: command_bars/pasta is no spoken command (no gesture of gestures.json's speech section "
     "requires it)"},
    {"a bar with a field bars have not",
     edit("speech_command_bars.json", [](Value& v) { v["command_bars"]["paste"]["fitt"] = 1; }),
     "speech_command_bars.json: command_bars/paste/fitt is no field of a bar (fit, margin, word)"},
    {"a member of the bars file nobody reads", edit("speech_command_bars.json", [](Value& v) { v["other_phrase"] = 1; }),
     "speech_command_bars.json: other_phrase is no member of the bars file (command_bars, other_phrases)"},
}), case_name);

// Sets one member of an event definition in events.json.
std::function<void(Folder&)> set_event(const std::string& event, const std::string& pointer, const std::string& json) {
    // Unlike the path of set_config(), `pointer` starts with a slash and counts from the event,
    // not from the top of the file. It may name a member that the event does not have yet:
    // "/triggers/clack" and "/args/gesture" add one, which is exactly what those cases are refused
    // for.
    return edit("events.json", [=](Value& v) { v[event][Value::json_pointer(pointer)] = read_json(json); });
}

// Every mode's events are mapped in as they would be, before the camera opens: a fault in a mode
// the start does not use stops the start too, naming the file that holds it.
INSTANTIATE_TEST_SUITE_P(Modes, DataErrorsTest, ::testing::ValuesIn(std::vector<Case>{
    {"an event type nobody has", set_event("shortcut_copy", "/type", "\"ClickPresEvent\""),
     "events.json: event shortcut_copy: Attempt to get an undefined event : ClickPresEvent"},
    {"a handler nobody has", set_event("shortcut_copy", "/triggers/click", "[\"Keybord\", \"copy\"]"),
     "events.json: event shortcut_copy: Attempt to get an undefined event handler: Keybord"},
    {"a function the handler has not", set_event("shortcut_copy", "/triggers/click", "[\"Keyboard\", \"cpy\"]"),
     "events.json: event shortcut_copy: Attempt to get an undefined event handler function:cpy from Keyboard"},
    {"a trigger type the event has not", set_event("shortcut_copy", "/triggers/clack", "[\"Keyboard\", \"copy\"]"),
     "events.json: event shortcut_copy: Unable to add trigger to event. clack not defined in event class."},
    {"an argument the event takes not", set_event("shortcut_copy", "/args/gesture", "\"index_pinch\""),
     "events.json: event shortcut_copy: ClickPressEvent takes no argument named: gesture"},
    {"a mode change to no mode", set_event("touch_rest", "/triggers/idle", "[\"ModeChange\", \"touch_idel\"]"),
     "events.json: event touch_rest: trigger idle asks for the mode touch_idel, which mode_controller.json does not "
     "have"},
    {"a body part nobody has", set_event("shortcut_copy", "/bodypart_names_to_type", "{\"Middle\": \"hand\"}"),
     "events.json: event shortcut_copy: body part \"Middle\" is none of Left, Right, body and speech"},
    {"a gesture gone", edit("gestures.json", [](Value& v) { v["hand"].erase("fist"); }),
     "events.json: event shortcut_escape: the gesture fist is not defined in gestures.json"},
    {"an event gone", edit("events.json", [](Value& v) { v.erase("pen_tap"); }),
     "mode_controller.json: Mode pen names undefined event pen_tap"},
    {"a primitive the hand has not",
     edit("gestures.json", [](Value& v) { v["hand"]["ring_pinch"] = {{"ring_pinchedd", true}}; }),
     "gestures.json: gesture hand/ring_pinch: Attempth to calculate an invalid primitive for the Hand mosule: "
     "ring_pinchedd"},
    {"a gesture of a module nobody has",
     edit("gestures.json", [](Value& v) { v["head"]["fist"] = {{"nose_up", true}}; }),
     "gestures.json: gesture head/fist: no tracking module reads the section head (the event shortcut_escape watches "
     "it)"},
    {"an exercise state no gesture watches for",
     edit("config.json",
          [](Value& v) {
              // Renames a state by copying it and then erasing the old name, so its content stays
              // valid and only the name is wrong. The erase must come last, as the copy needs the
              // original. The expected line shows how the names are tied: the state squat_dwn is
              // looked for as the gesture squat_dwn_state.
              Value& states = v["body_gestures"]["exercises"]["no_equipment"]["squat"]["states"];
              states["squat_dwn"] = states["squat_down"];
              states.erase("squat_down");
          }),
     "config.json: body_gestures/exercises/no_equipment/squat/states/squat_dwn: the gesture squat_dwn_state that the "
     "event exercise_squat watches is not defined in gestures.json"},
    {"a keyboard gesture nobody defines", set_config("events/keyboard/gesture_type", "\"pinchh\""),
     "config.json: events/keyboard/gesture_type: the gesture index_pinchh that the event in_air_keyboard_clicks "
     "watches is not defined in gestures.json"},
    {"a mode that steps on to no mode", edit("mode_controller.json", [](Value& v) { v["iteration_order"].erase("pen"); }),
     "mode_controller.json: iteration_order has no mode after pen, which its event next_mode steps on from"},
}), case_name);

// Values the data files give a meaning to are taken: the start goes on to the camera, which
// this machine has not.
INSTANTIATE_TEST_SUITE_P(Accepted, DataErrorsTest, ::testing::ValuesIn(std::vector<Case>{
    {"a body mode of its own",
     edit("config.json",
          [](Value& v) {
              // The counterpart of the refused mode "gym". A mode's name is not taken from a fixed
              // list: "other" is accepted because the next line adds a table of that name. The
              // table is a copy of a shipped one, so the states in it have the gestures that they
              // need.
              v["modules"]["body"]["mode"] = "other";
              v["body_gestures"]["exercises"]["other"] = v["body_gestures"]["exercises"]["no_equipment"];
          }),
     kNoCamera},
    {"an idle switch that never fires", set_config("events/idle_state_change/frames_for_switch", "0"), kNoCamera},
    {"a fractional target", set_config("body_gestures/extremity_triggers/up/coordinates", "[150.5, 60]"), kNoCamera},
    {"a show-mode switch that is text", set_config("general/view/show_mode_name", "\"yes\""), kNoCamera},
    {"a setting only another mode's zoom event reads gone",
     [](Folder& d) {
         // Both changes are run on the same folder, one after the other; here they touch different
         // files. The same removal alone is refused in the Settings suite, where the start mode's
         // desktop_zoom event reads the setting.
         remove_config("events/zoom/movement_threshold")(d);
         // Starting in the touch mode is what makes the difference: the setting is then missing
         // only for a mode that is not in use at the start.
         edit("mode_controller.json", [](Value& v) { v["current_mode"] = "touch"; })(d);
     },
     kNoCamera},
    {"keys and speeds at their bounds",
     [](Folder& d) {
         // Each call reads config.json and writes it back, so the three settings add up in one
         // file. They show that the bounds belong to the allowed range: the Settings suite refuses
         // values beyond them, and here -100, 100.0 and 8192 themselves pass. The two speeds also
         // cover both ends of the range and both ways of writing a number.
         set_config("handlers/scroll/speed", "-100")(d);
         set_config("handlers/zoom/speed", "100.0")(d);
         set_config("general/camera/camera_w", "8192")(d);
         edit("in_air_keyboard.json", [](Value& v) {
             // A position may be a whole or a fractional number, so x takes the upper bound as one
             // and y the lower bound as the other.
             v["keys"]["a"]["x"] = 100000;
             v["keys"]["a"]["y"] = -100000.0;
             // Written with a fraction on purpose, since the message for this member asks for a
             // fractional number from 0 to 100.
             v["keys"]["a"]["font_size"] = 100.0;
         })(d);
     },
     kNoCamera},
}), case_name);

}  // namespace
