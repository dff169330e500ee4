// Settings at their bounds on the whole road, with the camera window shown under X: a scroll as
// fast as the settings allow turns the wheel only while the hand asks for it, and an in-air key
// as far out as the keyboard file allows is drawn without stopping the run; one beyond that stops
// the start with a line naming the file and the key, before any mode is saved.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/child_process.hpp"
#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"
#include "e2e/x_recorder.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

const std::string end_of_clip = "road_driver: Could not read the frame: reading frame unsuccessful\n";

int wheel_clicks(const std::vector<PointerEvent>& events) {
    int clicks = 0;
    for (const auto& e : events)
        if (e.kind == PointerEvent::press && e.button >= 4 && e.button <= 7) ++clicks;
    return clicks;
}

TEST(SettingsRoadTest, AScrollAtTheSpeedBoundTurnsTheWheelOnlyWhileTheHandAsks) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    XRecorder recorder;
    if (!recorder.ok()) GTEST_SKIP() << "the X display cannot be opened";
    RoadData data;
    // The thumbs-up is the scroll gesture here, its fingertips always together, every frame sent.
    Value gestures = data.read_json("gestures.json");
    gestures["hand"]["scroll"] = gestures["hand"]["thumbs_up"];
    data.write_json("gestures.json", gestures);
    Value config = data.read_json("config.json");
    config["handlers"]["scroll"]["speed"] = 100;
    config["events"]["scroll"] = {{"index_middle_distance_threshold", 1000.0},
                                  {"movement_threshold", 0.0},
                                  {"frames_for_switch", 1}};
    data.write_json("config.json", config);
    Value events = data.read_json("events.json");
    events["thumbs_up_scroll"] = {{"type", "ScrollEvent"},
                                  {"args", Value::object()},
                                  {"triggers", {{"scroll", {"DesktopMouse", "scroll"}}}},
                                  {"bodypart_names_to_type", {{"Right", "hand"}}}};
    data.write_json("events.json", events);
    Value modes = data.read_json("mode_controller.json");
    modes["modes"]["thumbs_up_mouse"] = {"thumbs_up_scroll"};
    data.write_json("mode_controller.json", modes);
    const ClipPlan plan{.blank_before = 4, .hand_frames = 20, .blank_after = 4, .start_x = 0, .step_x = 0};
    write_clip(data.clip(), hand_photo(photo_path()), plan);

    // Wheel turns go to the window under the pointer: the recorder's, away from the camera window.
    recorder.warp_pointer(recorder.screen_width() - 10, recorder.screen_height() - 10);
    recorder.take();
    ChildProcess driver({E2E_ROAD_DRIVER, data.clip()}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
    ASSERT_TRUE(driver.started());
    EXPECT_EQ(driver.wait(60s), 1);
    EXPECT_EQ(driver.err(), end_of_clip);
    // The driver has ended, and it synced with the server after each turn: the recorder's own
    // sync in take() brings every one of them.
    const int clicks = wheel_clicks(recorder.take());
    RecordProperty("wheel_clicks", clicks);
    EXPECT_GT(clicks, 0) << "the hand never scrolled";
    // At most one turn of at most 100 notches per frame that showed the hand.
    EXPECT_LE(clicks, 100 * plan.hand_frames);
    // Nothing comes after the program is gone: no turn was left queued.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(wheel_clicks(recorder.take()), 0);
}

TEST(SettingsRoadTest, AnInAirKeyAtThePixelBoundIsDrawnAndOneBeyondStopsTheStart) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    RoadData data;
    Value modes = data.read_json("mode_controller.json");
    modes["current_mode"] = "in_air_keyboard";
    data.write_json("mode_controller.json", modes);
    write_clip(data.clip(), hand_photo(photo_path()),
               ClipPlan{.blank_before = 2, .hand_frames = 10, .blank_after = 2, .start_x = 0, .step_x = 0});
    const Value keyboard = data.read_json("in_air_keyboard.json");
    const std::string layout = keyboard["layouts"].begin().value()[0].get<std::string>();
    for (const long long x : {100000LL, 2147483647LL}) {
        SCOPED_TRACE(x);
        Value changed = keyboard;
        changed["keys"][layout]["x"] = x;
        data.write_json("in_air_keyboard.json", changed);
        const std::string modes_before = data.read("mode_controller.json");
        ChildProcess driver({E2E_ROAD_DRIVER, data.clip()}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
        ASSERT_TRUE(driver.started());
        EXPECT_EQ(driver.wait(60s), 1);
        if (x == 100000) {
            EXPECT_EQ(driver.err(), end_of_clip) << "the run stopped before the clip's end";
        } else {
            EXPECT_EQ(driver.err(), "road_driver: Malformed data file " + data.path + "/in_air_keyboard.json: key \"" +
                                        layout + "\": \"x\" must be a number from -100000 to 100000, not " +
                                        std::to_string(x) + "\n");
        }
        EXPECT_EQ(data.read("mode_controller.json"), modes_before);
    }
}

}  // namespace
