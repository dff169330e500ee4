// The program stopped from outside: SIGINT, SIGTERM and SIGHUP end it as the user's close does,
// wherever it waits, with whatever it holds let go on the X server, its files as after any end
// and exit status 128 + the signal; a second signal while that end runs ends it at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixtures.hpp"
#include "body_module/extremity_trigger_calibration.hpp"
#include "e2e/child_process.hpp"
#include "e2e/x_recorder.hpp"
#include "tools/x_display.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"config.json", "gestures.json", "events.json", "mode_controller.json",
                                  "in_air_keyboard.json"};

// The shipped files with `mode` as the current one, the shipped pose samples, and an empty
// folder where the speech model would be (the driver's recogniser is scripted).
class SignalData : public velquin::testing::AppDataDir {
public:
    explicit SignalData(const std::string& mode) {
        const fs::path models = fs::path(path) / "ml_models";
        fs::remove_all(models);  // left by an earlier case of this process
        fs::create_directories(models);
        fs::create_directory_symlink(fs::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models" / "body", models / "body");
        fs::create_directories(models / "speech" / read_json("config.json")["modules"]["speech"]["language"].get<std::string>());
        Value modes = read_json("mode_controller.json");
        modes["current_mode"] = mode;
        write_json("mode_controller.json", modes);
    }
    std::map<std::string, Value> files() const {
        std::map<std::string, Value> values;
        for (const char* name : kDataFiles) values[name] = read_json(name);
        return values;
    }
};

struct Row {
    const char* scene;
    const char* mode;
    int signal;
    // Whether the frame loop ran (and printed "closing" at its end).
    bool frames;
};

std::string name_of(const Row& row) {
    const std::map<int, std::string> names{{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    return std::string(row.scene) + "_" + names.at(row.signal);
}
void PrintTo(const Row& row, std::ostream* out) { *out << name_of(row); }
std::string row_name(const ::testing::TestParamInfo<Row>& info) { return name_of(info.param); }

class StopSignal : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
        if (!recorder.ok() || !x.ok()) GTEST_SKIP() << "the X display " << display << " cannot be opened";
        // Away from the corner where the typing layer refuses to type.
        recorder.warp_pointer(recorder.screen_width() / 2, recorder.screen_height() / 2);
        recorder.take_keyboard_focus();
        ASSERT_TRUE(recorder.keys_down().empty() && !recorder.any_button_down()) << "held before the test";
    }
    // What a failing case left held would fail the display's later tests too.
    void TearDown() override {
        if (recorder.ok()) recorder.let_go_of_everything();
    }

    // Whether what the scene makes the program do is under way where the test can see it.
    bool under_way(const std::string& scene, ChildProcess& program) {
        if (scene == "pinch" || scene == "touch") return recorder.left_button_down();
        if (scene == "walk") return !recorder.keys_down().empty();
        if (scene == "dictation") return recorder.key_presses() >= 50;
        if (scene == "dialog") return x.find("Dravik Velquin v3.0") != 0;
        if (scene == "calibration") return x.find(ExtremityTriggerCalibration::kWindowName) != 0;
        return program.out().find("ready\n") != std::string::npos;
    }

    XRecorder recorder;
    test::XDisplay x;
};

TEST_P(StopSignal, EndsAsTheUsersCloseDoesAndLetsGoOfWhatIsHeld) {
    const Row& row = GetParam();
    SignalData data(row.mode);
    const auto before = data.files();
    ChildProcess program({STOP_SIGNAL_DRIVER, row.scene}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(poll_until([&] { return under_way(row.scene, program) || !program.running(); }, 60s))
        << "the scene never got under way: " << program.err();
    ASSERT_TRUE(program.running()) << program.out() << program.err();

    program.send_signal(row.signal);
    EXPECT_EQ(program.wait(30s), 128 + row.signal) << program.out() << program.err();
    EXPECT_EQ(recorder.keys_down(), std::vector<int>{}) << "keys left down";
    EXPECT_FALSE(recorder.any_button_down()) << "a button left down";
    EXPECT_EQ(program.out().find("closing\n") != std::string::npos, row.frames) << program.out();
    for (const char* failure : {"velquin: ", "stop_signal_driver: ", "[Speech Module]", "Sanitizer"})
        EXPECT_EQ(program.err().find(failure), std::string::npos) << program.err();
    for (const auto& [name, value] : data.files()) EXPECT_TRUE(value == before.at(name)) << name << " changed";
}

INSTANTIATE_TEST_SUITE_P(
    WhereverItWaits, StopSignal,
    ::testing::Values(Row{"pinch", "desktop_mouse", SIGINT, true}, Row{"touch", "touch", SIGTERM, true},
                      Row{"walk", "walking", SIGHUP, true}, Row{"dictation", "speech", SIGINT, true},
                      Row{"dictation", "speech", SIGTERM, true}, Row{"dialog", "desktop_mouse", SIGHUP, false},
                      Row{"calibration", "desktop_mouse", SIGTERM, false},
                      Row{"camera", "desktop_mouse", SIGINT, false}),
    row_name);

// An end that waits (here for a recogniser that never lets go) is cut short by the next signal,
// which ends the process as that signal does by default.
TEST_F(StopSignal, ASecondSignalWhileTheEndRunsEndsItAtOnce) {
    SignalData data("speech");
    ChildProcess program({STOP_SIGNAL_DRIVER, "stuck"}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(poll_until([&] { return under_way("stuck", program) || !program.running(); }, 60s)) << program.err();
    program.send_signal(SIGTERM);
    ASSERT_TRUE(poll_until([&] { return program.out().find("closing\n") != std::string::npos; }, 30s))
        << program.out() << program.err();
    EXPECT_TRUE(program.running()) << "the end did not wait";
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait(30s), -1);
    EXPECT_EQ(program.ended_by_signal(), SIGINT) << program.out() << program.err();
}

}  // namespace
