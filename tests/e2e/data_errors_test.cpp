// The program itself over malformed data folders: it stops at start with one line that names
// the file and the key or name, exit status 1, and every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/app_fixtures.hpp"
#include "e2e/child_process.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

using Folder = velquin::testing::AppDataDir;

std::map<std::string, std::string> files_in(const Folder& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        files[entry.path().filename().string()] = dir.read(entry.path().filename().string());
    return files;
}

// Changes one member of a data file.
std::function<void(Folder&)> edit(const std::string& file, std::function<void(Value&)> change) {
    return [=](Folder& dir) {
        Value v = dir.read_json(file);
        change(v);
        dir.write_json(file, v);
    };
}

struct Case {
    const char* what;
    std::function<void(Folder&)> spoil;
    std::string line;  // "{dir}" stands for the data folder
};

TEST(DataErrorsTest, EveryMalformedFolderStopsTheProgramWithOneLineNamingFileAndKey) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
    const std::string whole_from_1 = "a whole number from 1 to 2147483647, not ";
    const Case cases[] = {
        {"config.json cut short", [](Folder& d) { d.write("config.json", "{\"general\": "); },
         "Malformed data file {dir}/config.json: expecting a value at line 1 column 13"},
        {"no general", edit("config.json", [](Value& v) { v.erase("general"); }),
         "config.json: general/view/show_mode_name is missing"},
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
        {"gesture section that is a list", edit("gestures.json", [](Value& v) { v["extra"] = Value::array(); }),
         "Malformed data file {dir}/gestures.json: section \"extra\" must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velquin::testing::TempDataDir out;  // the program's output, apart from the data folder
        Folder dir;
        c.spoil(dir);
        const auto before = files_in(dir);
        std::string line = c.line;
        if (auto at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir.path);

        ChildProcess program({E2E_PROGRAM}, {{"VELQUIN_DATA_DIR", dir.path}}, out.path);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(20s), 1);
        EXPECT_EQ(program.err(), "velquin: " + line + "\n");
        EXPECT_EQ(files_in(dir), before);
    }
}

}  // namespace
