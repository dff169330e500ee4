// The shipped data files as a user gets them: every mode, and the mode the start-up dialog
// writes for either hand, maps in through the real registries and the real Model, and acts on
// scripted hands, bodies and speech; the mode-change gesture walks the whole iteration order.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app_fixtures.hpp"
#include "body_module/body_module.hpp"
#include "choose_hand.hpp"
#include "core/errors.hpp"
#include "e2e/road_loop.hpp"
#include "e2e/scene.hpp"
#include "hand_module/hand_fixtures.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_module.hpp"
#include "platform/recording.hpp"
#include "platform/senders.hpp"
#include "program.hpp"
#include "speech_module/speech_fixtures.hpp"
#include "speech_module/speech_module.hpp"
#include "tools/config.hpp"
#include "tools/display_element.hpp"
#include "tools/json_editors/data_path.hpp"
#include "velquin_api.hpp"
#include "vision/scripted_trackers.hpp"

using namespace velquin;
using namespace velquin::e2e;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const fs::path kShipped = fs::path(VELQUIN_SOURCE_DIR) / "data";
const char* const kDataFiles[] = {"config.json", "gestures.json", "events.json", "mode_controller.json",
                                  "in_air_keyboard.json"};

Value read_json(const fs::path& path) {
    std::ifstream in(path);
    return Value::parse(in);
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One data folder for the whole test program, since the shared configuration keeps its first path:
// the shipped files, copied afresh for every test, the shipped pose samples, and an empty folder
// where the speech model would be (the recogniser is scripted).
class ShippedFolder {
public:
    static ShippedFolder& get() {
        static ShippedFolder folder;
        return folder;
    }
    void reset() const {
        for (const char* name : kDataFiles)
            fs::copy_file(kShipped / name, dir / name, fs::copy_options::overwrite_existing);
    }
    void write_json(const std::string& name, const Value& v) const { std::ofstream(dir / name) << v.dump(4); }
    Value read(const std::string& name) const { return read_json(dir / name); }
    fs::path speech_model() const {
        return dir / "ml_models" / "speech" /
               read_json(kShipped / "config.json")["modules"]["speech"]["language"].get<std::string>();
    }

    fs::path dir;

private:
    ShippedFolder() {
        dir = fs::temp_directory_path() / ("velquin-shipped-modes-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "ml_models");
        fs::create_directory_symlink(kShipped / "ml_models" / "body", dir / "ml_models" / "body");
        fs::create_directories(speech_model());
        reset();
        set_data_path(dir.string());
    }
    ~ShippedFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// ---- the system

// Swallows the modules' and handlers' progress lines while it lives.
struct QuietStdout {
    QuietStdout() { ::testing::internal::CaptureStdout(); }
    ~QuietStdout() { ::testing::internal::GetCapturedStdout(); }
};

class ShippedModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.reset();
        load_program();
        Config::instance().get_editor().get_all_data() = folder.read("config.json");
        saved_hand = HandModule::kind().own_landmark_detector_class;
        saved_body = BodyModule::kind().own_landmark_detector_class;
        HandModule::kind().own_landmark_detector_class = [] {
            return std::make_unique<HandLandmarkDetector>(
                [](const HandTrackerOptions&) { return std::make_unique<SceneHandTracker>(); });
        };
        BodyModule::kind().own_landmark_detector_class = [] {
            return std::make_unique<BodyLandmarkDetector>(
                [](const PoseTrackerOptions&) { return std::make_unique<ScenePoseTracker>(); });
        };
        show({}, std::nullopt);
        fresh_facade();
    }
    void TearDown() override {
        if (VelquinAPI::get_state()) e2e::stop_from_another_thread();
        VelquinAPI::reset_for_tests();
        platform::drain_all_senders();
        HandModule::kind().own_landmark_detector_class = saved_hand;
        BodyModule::kind().own_landmark_detector_class = saved_body;
    }

    // The start-up dialog on a scripted camera whose one frame shows the index fingertip in the
    // circle of `hand`; the hand it chose.
    std::optional<std::string> choose(const std::string& hand) {
        auto camera = std::make_unique<ScriptedFrameSource>();
        camera->push_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
        camera->end();
        HandResult tip;
        tip.label = "Right";
        tip.landmarks[8] = {(hand == "Left" ? 140.0F : 500.0F) / 640, 220.0F / 480, 0.0F};
        ChooseHand dialog(std::move(camera),
                          std::make_unique<ScriptedHandTracker>(std::vector<std::vector<HandResult>>{{tip}}), window);
        dialog.run();
        return dialog.domHand;
    }
    // Stops a running system and sets the facade up afresh, on the blank camera and the window.
    void fresh_facade() {
        if (VelquinAPI::get_state()) e2e::stop_from_another_thread();
        VelquinAPI::reset_for_tests();
        VelquinAPI::set_camera_factory(
            [] { return std::make_unique<Camera>(std::make_unique<velquin::testing::BlankCamera>(), 640, 480); });
        VelquinAPI::set_window_backend(window);
    }
    // Starts the system in `mode`, as if it had been left there last time.
    void start_in(const std::string& mode) {
        Value modes = folder.read("mode_controller.json");
        modes["current_mode"] = mode;
        folder.write_json("mode_controller.json", modes);
        {
            QuietStdout quiet;
            VelquinAPI::start();
        }
        ASSERT_EQ(current_mode(), mode);
    }
    static std::string current_mode() { return VelquinAPI::mode_controller()->current_mode(); }
    static std::set<std::string> live_events() {
        std::set<std::string> names;
        for (const auto& [name, event] : VelquinAPI::model()->events()) names.insert(name);
        return names;
    }
    static std::set<std::string> listed_events(const Value& modes, const std::string& mode) {
        std::set<std::string> names;
        for (const auto& name : modes.at("modes").at(mode)) names.insert(name.get<std::string>());
        return names;
    }

    // Runs `n` frames and returns what they sent, the sender threads' keys included.
    Lines frames(int n = 1) {
        const std::size_t before = rec->log_lines().size();
        {
            QuietStdout quiet;
            for (int i = 0; i < n; ++i) VelquinAPI::run();
        }
        platform::drain_all_senders();
        const Lines all = rec->log_lines();
        Lines sent;
        for (auto it = all.begin() + static_cast<std::ptrdiff_t>(before); it != all.end(); ++it)
            if (it->find(" pause ") == std::string::npos) sent.push_back(*it);
        return sent;
    }
    static int count(const Lines& lines, const std::string& part) {
        int n = 0;
        for (const auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    static std::string joined(const Lines& lines) {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }

    // The open hand sends no press, the index pinch that follows does; the hand ends open.
    void expect_a_pinch_presses(const char* pressed) {
        show_hand(hf::open_hand());
        const Lines moved = frames(2);
        EXPECT_EQ(count(moved, pressed), 0) << joined(moved);
        show_hand(pinch(hf::INDEX_TIP));
        const Lines pinched = frames(2);
        EXPECT_GE(count(pinched, pressed), 1) << joined(pinched);
        show_hand(hf::open_hand());
        frames(2);
    }

    // Holds the pinky pinch until the mode changes (the held gesture moves on after 10 frames).
    void hold_pinky_pinch() {
        show_hand(pinch(hf::PINKY_TIP));
        frames(11);
        show_hand(hf::open_hand());
        frames(1);
    }

    ShippedFolder& folder = ShippedFolder::get();
    velquin::testing::ScopedScriptedSpeech speech;
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    std::shared_ptr<velquin::testing::FakeWindow> window = std::make_shared<velquin::testing::FakeWindow>();
    LandmarkDetectorClass saved_hand, saved_body;
};

// ---- mapping in

TEST_F(ShippedModesTest, EveryShippedModeMapsInWithAllItsEvents) {
    const Value modes = folder.read("mode_controller.json");
    start_in(modes.at("current_mode"));
    for (const auto& [mode, names] : modes.at("modes").items()) {
        SCOPED_TRACE(mode);
        VelquinAPI::change_mode(mode);
        frames(1);
        ASSERT_EQ(current_mode(), mode);
        EXPECT_EQ(live_events(), listed_events(modes, mode));
    }
}

// Nothing shipped is out of reach: every event is in a mode (or in the dialog's list for the
// left hand), and every handler is bound by some event but the nose box, which only the absent
// head tracking would drive, and the configuration switch, whose value nothing reads.
TEST_F(ShippedModesTest, EveryEventAndHandlerIsInSomeMode) {
    const Value modes = folder.read("mode_controller.json");
    std::set<std::string> listed;
    for (const auto& [mode, names] : modes.at("modes").items())
        for (const auto& name : names) listed.insert(name.get<std::string>());
    for (const auto& name : ChooseHand::walking_mode_events("Left")) listed.insert(name);
    const Value events = folder.read("events.json");
    std::set<std::string> defined, handlers;
    for (const auto& [name, definition] : events.items()) {
        defined.insert(name);
        if (!listed.count(name)) continue;
        for (const auto& [trigger, pair] : definition.at("triggers").items()) handlers.insert(pair.at(0));
    }
    EXPECT_EQ(listed, defined);
    EXPECT_EQ(handlers, (std::set<std::string>{
                            "AOIMouse", "AreaOfInterest", "DesktopMouse", "DesktopPenInput", "DesktopTouch",
                            "ExerciseActions", "ExtremityActions", "ExtremityWalkingActions",
                            "GamingExtremityWalkingActions", "InAirKeyboard", "IterativeModeChange", "Keyboard",
                            "ModeChange", "MonitorTracker", "Transcriber"}));
}

TEST_F(ShippedModesTest, TheModeTheDialogWritesForEitherHandMapsIn) {
    for (const char* hand : {"Left", "Right"}) {
        SCOPED_TRACE(hand);
        folder.reset();
        ASSERT_EQ(choose(hand).value_or(""), hand);
        const Value modes = folder.read("mode_controller.json");
        ASSERT_EQ(modes["modes"]["gaming_extremity_walking"].size(), 37u);

        start_in("gaming_extremity_walking");
        EXPECT_EQ(live_events(), listed_events(modes, "gaming_extremity_walking"));
        fresh_facade();
    }
}

// In the dialog's mode the chosen hand is the mouse: its index pinch presses the left button, the
// other hand's does not.
TEST_F(ShippedModesTest, InTheDialogsModeTheChosenHandClicks) {
    const char* press = "virtual_key mouse left dx=0 dy=0 data=0 flags=0x2";
    for (const char* hand : {"Left", "Right"}) {
        SCOPED_TRACE(hand);
        folder.reset();
        ASSERT_EQ(choose(hand).value_or(""), hand);
        start_in("gaming_extremity_walking");
        const std::string other = std::string(hand) == "Left" ? "Right" : "Left";
        show({hf::open_hand().result(hand), hf::open_hand().result(other)}, std::nullopt);
        frames(2);
        show({hf::open_hand().result(hand), pinch(hf::INDEX_TIP).result(other)}, std::nullopt);
        const Lines by_other = frames(2);
        EXPECT_EQ(count(by_other, press), 0) << joined(by_other);
        show({pinch(hf::INDEX_TIP).result(hand), hf::open_hand().result(other)}, std::nullopt);
        const Lines by_chosen = frames(2);
        EXPECT_GE(count(by_chosen, press), 1) << joined(by_chosen);
        show({}, std::nullopt);
        frames(2);
        fresh_facade();
    }
}

// The shipped files hold what the dialog writes for the right hand: choosing it leaves a freshly
// seeded data folder byte for byte as it was shipped.
TEST_F(ShippedModesTest, ShippedFilesHoldTheRightHandedChoice) {
    ASSERT_EQ(choose("Right").value_or(""), "Right");
    for (const char* name : {"config.json", "mode_controller.json"})
        EXPECT_EQ(read_bytes(folder.dir / name), read_bytes(kShipped / name)) << name;
}

// ---- the mode-change gesture

TEST_F(ShippedModesTest, TheModeChangeGestureWalksEveryModeInIterationOrderAndBack) {
    const Value modes = folder.read("mode_controller.json");
    const std::string first = modes.at("current_mode");
    start_in(first);
    std::vector<std::string> expected{first}, walked{first};
    for (std::string m = modes["iteration_order"][first]; expected.size() <= modes["modes"].size(); m = modes["iteration_order"][m]) {
        expected.push_back(m);
        if (m == first) break;
    }
    // The idle modes are reached by resting the hand, not by the order.
    std::size_t active_modes = 0;
    for (const auto& [mode, names] : modes["modes"].items()) active_modes += mode.find("idle") == std::string::npos;
    ASSERT_EQ(expected.size(), active_modes + 1) << "the iteration order is not one cycle of every active mode";
    while (walked.size() < expected.size()) {
        if (live_events().count("next_mode")) {
            hold_pinky_pinch();
        } else {
            // The dialog's mode has no hand gesture left for it: it moves on by voice.
            speech.say("switch to next mode");
            frames(2);
        }
        if (current_mode() == walked.back()) break;
        walked.push_back(current_mode());
    }
    EXPECT_EQ(walked, expected);
}

// ---- one scripted sequence per mode

// The hand modes, each with a line that its index pinch sends.
struct PointerMode {
    const char* mode;
    const char* pressed;
};
const PointerMode kPointerModes[] = {
    {"desktop_mouse", "virtual_key mouse left dx=0 dy=0 data=0 flags=0x2"},
    {"aoi_mouse", "virtual_key mouse left dx=0 dy=0 data=0 flags=0x2"},
    {"touch", "touch inject_touch"},
    {"pen", "pen inject_pen"},
};

TEST_F(ShippedModesTest, PointerModesPressWithAPinch) {
    start_in("desktop_mouse");
    for (const auto& c : kPointerModes) {
        SCOPED_TRACE(c.mode);
        VelquinAPI::change_mode(c.mode);
        expect_a_pinch_presses(c.pressed);
        EXPECT_EQ(current_mode(), c.mode);
    }
}

// A hand mode pauses once the right palm has been away from the camera for the configured
// frames: its idle mode moves and clicks nothing and is not stored as the mode to start in; the
// palm back for as long brings back the mode that was left.
TEST_F(ShippedModesTest, EachHandModeRestsWhileThePalmIsAwayAndComesBackWithIt) {
    const int n = folder.read("config.json")["events"]["idle_state_change"]["frames_for_switch"];
    ASSERT_GT(n, 1);
    start_in("desktop_mouse");
    for (const auto& c : kPointerModes) {
        SCOPED_TRACE(c.mode);
        const std::string idle = std::string(c.mode) + "_idle";
        VelquinAPI::change_mode(c.mode);
        show_hand(hf::open_hand());
        frames(2);
        ASSERT_EQ(current_mode(), c.mode);

        show({}, std::nullopt);
        frames(n);  // the n-th frame without the palm asks for the idle mode
        EXPECT_EQ(current_mode(), c.mode);
        frames(1);
        ASSERT_EQ(current_mode(), idle);
        EXPECT_EQ(live_events(), listed_events(folder.read("mode_controller.json"), idle));
        EXPECT_EQ(folder.read("mode_controller.json")["current_mode"], c.mode);

        // A palm that moves and pinches for less than the switch's frames does nothing.
        show_hand(shifted(hf::open_hand(), 0.1F));
        Lines idle_lines = frames(1);
        show_hand(pinch(hf::INDEX_TIP));
        for (const auto& l : frames(n - 2)) idle_lines.push_back(l);
        EXPECT_EQ(idle_lines, Lines{}) << joined(idle_lines);
        EXPECT_EQ(current_mode(), idle);

        show_hand(hf::open_hand());
        frames(2);  // the n-th frame with the palm, then the change
        ASSERT_EQ(current_mode(), c.mode);
        expect_a_pinch_presses(c.pressed);
    }
}

TEST_F(ShippedModesTest, KeyboardShortcutsByHand) {
    start_in("keyboard_shortcuts");
    show_hand(hf::open_hand());
    frames(1);
    show_hand(pinch(hf::INDEX_TIP));
    const Lines copy = frames(1);
    EXPECT_EQ(copy, (Lines{"paced key_down ctrl vk=0x11 flags=0x0", "paced key_down c vk=0x43 flags=0x0",
                           "paced key_up c vk=0x43 flags=0x2", "paced key_up ctrl vk=0x11 flags=0x2"}))
        << joined(copy);
    show({hf::open_hand().result("Right"), pinch(hf::PINKY_TIP).result("Left")}, std::nullopt);
    const Lines down = frames(1);
    EXPECT_EQ(count(down, "scan_code key_down down"), 1) << joined(down);
    EXPECT_EQ(count(down, "scan_code key_up down"), 1) << joined(down);
    EXPECT_EQ(current_mode(), "keyboard_shortcuts") << "the left hand's pinky pinch does not change mode";
}

TEST_F(ShippedModesTest, TheInAirKeyboardTypesAWord) {
    start_in("in_air_keyboard");
    const Value keys = folder.read("in_air_keyboard.json")["keys"];
    const Value defaults = folder.read("config.json")["events"]["keyboard"];
    Lines typed;
    for (const char* letter : {"h", "i"}) {
        const Value& key = keys[letter];
        const double x = key["x"].get<double>() + defaults["default_key_width"].get<double>() / 2;
        const double y = key["y"].get<double>() + defaults["default_key_height"].get<double>() / 2;
        show_hand(pointing_at(x, y));
        frames(2);
        show_hand(pinching_at(x, y));
        frames(1);
        // A tap is a pinch held for the tap window's lower bound at least.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        for (const auto& line : frames(1))
            if (line.find("key_down") != std::string::npos) typed.push_back(line.substr(0, line.find(" unicode=")));
        show_hand(pointing_at(x, y));
        frames(1);
    }
    EXPECT_EQ(typed, (Lines{"virtual_key key_down h", "virtual_key key_down i"}));
}

TEST_F(ShippedModesTest, SpokenCommandsTypeTheirShortcutsAndDictationTypesText) {
    start_in("speech");
    speech.say("copy selected text");
    Lines copy = frames(1);
    EXPECT_EQ(copy, (Lines{"paced key_down ctrl vk=0x11 flags=0x0", "paced key_down c vk=0x43 flags=0x0",
                           "paced key_up c vk=0x43 flags=0x2", "paced key_up ctrl vk=0x11 flags=0x2"}))
        << joined(copy);
    speech.say("please switch tab");
    EXPECT_EQ(count(frames(1), "paced key_down tab"), 1);

    speech.say("start dictation");
    frames(1);
    speech.say("withheld");  // the first text after dictation starts is not typed
    speech.say("hello");
    std::string typed;
    ASSERT_TRUE(velquin::testing::eventually([&] {
        typed.clear();
        for (const auto& line : rec->log_lines(platform::Layer::paced))
            if (line.rfind("paced key_down ", 0) == 0) typed += line.substr(15, line.find(" vk=") - 15) + " ";
        return typed.find("h e l l o enter") != std::string::npos;
    })) << typed;
    speech.say("stop dictation");
    frames(1);
    speech.say("not typed");
    // Heard once the text before it is done with.
    speech.say("mouse mode");
    EXPECT_EQ(count(rec->log_lines(platform::Layer::paced), "key_down y"), 0) << "dictation is off";
    frames(2);
    EXPECT_EQ(current_mode(), "desktop_mouse");
}

TEST_F(ShippedModesTest, ASquatCountsOnScreenAndSendsItsKey) {
    start_in("exercise");
    int taps = 0;
    for (int squat = 0; squat < 2; ++squat) {
        show_body(pose_of(body_points(standing())));
        taps += count(frames(15), "scan_code key_down space");
        show_body(pose_of(body_points(squatting())));
        taps += count(frames(15), "scan_code key_down space");
    }
    show_body(pose_of(body_points(standing())));
    const Lines after = frames(15);
    taps += count(after, "scan_code key_down space");
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(count(after, "key_down w"), 0) << "standing and squatting are no steps";

    // The count as the camera window shows it: the exercise display's lines, and nothing else there.
    ExerciseDisplayElement expected;
    expected.update({{"exericses_repeats_dict", {{"walking", 0}, {"squat", 2}}}});
    cv::Mat drawn(480, 640, CV_8UC3, cv::Scalar::all(0));
    expected.update_display(drawn);
    const cv::Rect lines(0, 40, 640, 60);
    EXPECT_EQ(cv::norm(window->last(lines), drawn(lines), cv::NORM_INF), 0.0) << "squat: 2, walking: 0";
}

TEST_F(ShippedModesTest, WalkingOnTheSpotInTheExerciseModeHoldsItsKey) {
    start_in("exercise");
    show_body(pose_of(body_points(standing())));
    EXPECT_EQ(count(frames(15), "key_down w"), 0);
    int downs = 0;
    for (int step = 0; step < 4; ++step) {
        show_body(pose_of(body_points(stepping(step % 2))));
        downs += count(frames(15), "scan_code key_down w");
    }
    EXPECT_GE(downs, 1);
}

// Both states of a curl count, so that the classifier tells them apart; the key goes out on every
// second count: the first state seen, then once per curl.
TEST_F(ShippedModesTest, ABicepCurlCountsBothWaysAndSendsItsKeyOncePerCurl) {
    start_in("exercise_equipment");
    std::vector<int> taps;
    for (int curl = 0; curl < 2; ++curl) {
        show_body(pose_of(body_points(standing())));
        taps.push_back(count(frames(15), "scan_code key_down space"));
        show_body(pose_of(body_points(curling())));
        taps.push_back(count(frames(15), "scan_code key_down space"));
    }
    EXPECT_EQ(taps, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(ShippedModesTest, ExtremityTargetsPressGameKeys) {
    start_in("extremity_triggers");
    const Value targets = folder.read("config.json")["body_gestures"]["extremity_triggers"];
    auto target = [&](const char* name) {
        return V3{targets[name]["coordinates"][0].get<double>(), targets[name]["coordinates"][1].get<double>(), 0};
    };
    show_body(pose_of(body_points(standing())));
    frames(2);
    // The nose on the head target jumps: a tap of its key once the target is left.
    show_body(pose_of(body_points(standing()), std::pair{kNose, target("up")}));
    EXPECT_EQ(count(frames(2), "scan_code key_down space"), 0);
    show_body(pose_of(body_points(standing())));
    EXPECT_EQ(count(frames(2), "scan_code key_down space"), 1);
    // The left wrist on the left arm's target holds its key down until it leaves.
    show_body(pose_of(body_points(standing()), std::pair{kUsersLeftWrist, target("arm_left")}));
    EXPECT_GE(count(frames(2), "scan_code key_down a"), 1);
    show_body(pose_of(body_points(standing())));
    EXPECT_EQ(count(frames(2), "scan_code key_up a"), 1);
}

TEST_F(ShippedModesTest, AWalkingStepSendsTheWalkingKey) {
    start_in("walking");
    const std::string up_key = folder.read("config.json")["events"]["extremity_walking"]["up_key"];
    show_body(pose_of(body_points(standing())));
    EXPECT_EQ(count(frames(10), "scan_code key_down"), 0);
    show_body(pose_of(body_points(stepping(1))));
    EXPECT_GE(count(frames(10), "scan_code key_down " + up_key), 1);
}

TEST_F(ShippedModesTest, TheDialogsModeWalksWithTheTouchedTargetsKeys) {
    start_in("gaming_extremity_walking");
    const Value config = folder.read("config.json");
    const Value& targets = config["body_gestures"]["extremity_triggers"];
    auto target = [&](const char* name) {
        return V3{targets[name]["coordinates"][0].get<double>(), targets[name]["coordinates"][1].get<double>(), 0};
    };
    const std::string left_key = config["events"]["gaming_extremity_walking"]["walking_extremities"]["left_walking_extremity"];
    const std::string start_key = config["events"]["gaming_extremity_walking"]["button_extremities"]["start_key_extremity"];
    show_body(pose_of(body_points(standing())));
    frames(10);
    // The start button, touched with the user's right wrist.
    show_body(pose_of(body_points(standing()), std::pair{kUsersRightWrist, target("start_key")}));
    EXPECT_GE(count(frames(2), "scan_code key_down " + start_key), 1);
    show_body(pose_of(body_points(standing())));
    EXPECT_EQ(count(frames(2), "scan_code key_up " + start_key), 1);
    // Stepping with the left wrist on the left walking target holds that target's key.
    show_body(pose_of(body_points(stepping(1)), std::pair{kUsersLeftWrist, target("left_walking")}));
    EXPECT_GE(count(frames(10), "scan_code key_down " + left_key), 1);
}

// ---- without a microphone or a speech model

// Red pixels in the dictation line (bottom left) of the frame the window showed last.
bool dictation_line_shown(const cv::Mat& shown) {
    cv::Mat red;
    cv::inRange(shown(cv::Rect(0, 420, 640, 30)), cv::Scalar(0, 0, 150), cv::Scalar(80, 80, 255), red);
    return cv::countNonZero(red) > 0;
}

TEST_F(ShippedModesTest, WithoutSpeechTheSpeechEventsStandAsideAndEverythingElseGoesOn) {
    struct Case {
        const char* what;
        std::function<void()> take_away;
        std::function<void()> give_back;
        std::string reason;
    };
    const fs::path model = folder.speech_model();
    const std::vector<Case> cases = {
        {"no speech model", [&] { fs::remove(model); }, [&] { fs::create_directories(model); },
         "[Speech Module] " + model.string() + " not found"},
        {"no microphone",
         [&] {
             std::lock_guard lock(speech.script->mutex);
             speech.script->no_device = true;
         },
         [&] {
             std::lock_guard lock(speech.script->mutex);
             speech.script->no_device = false;
         },
         "no audio input device found"},
    };
    const Value modes = folder.read("mode_controller.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.reset();
        SpeechModule::kind().own_pre_initialized.reset();
        c.take_away();
        ::testing::internal::CaptureStderr();
        start_in("speech");
        // Only the speech events are missing; the pointer and the mode change work.
        std::set<std::string> expected;
        for (const auto& name : listed_events(modes, "speech"))
            if (name.rfind("speech_", 0) != 0) expected.insert(name);
        EXPECT_EQ(live_events(), expected);
        show_hand(hf::open_hand());
        EXPECT_GE(count(frames(2), "set_cursor_pos"), 1);
        EXPECT_TRUE(dictation_line_shown(window->last)) << "the reason is shown in the dictation line";
        hold_pinky_pinch();
        EXPECT_EQ(current_mode(), modes["iteration_order"]["speech"]);
        // Back to it: said once only.
        VelquinAPI::change_mode("speech");
        frames(1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Speech unavailable: " + c.reason + "\n");
        fresh_facade();
        c.give_back();
    }
}

TEST_F(ShippedModesTest, TheDictateKeyWithoutSpeechLeavesDictationOffAndTypingGoesOn) {
    const std::string reason = "the speech model cannot be loaded";
    Ask_LIRRA::use_backends([script = speech.script, reason] {
        SpeechBackends b = velquin::testing::scripted_backends(script);
        b.make_recogniser = [reason](int) -> std::unique_ptr<SpeechRecogniser> { throw FileNotFoundError(reason); };
        return b;
    });
    start_in("in_air_keyboard");
    const Value keys = folder.read("in_air_keyboard.json")["keys"];
    const Value defaults = folder.read("config.json")["events"]["keyboard"];
    auto tap = [&](const char* name) {
        const double x = keys[name]["x"].get<double>() + defaults["default_key_width"].get<double>() / 2;
        const double y = keys[name]["y"].get<double>() + defaults["default_key_height"].get<double>() / 2;
        show_hand(pointing_at(x, y));
        frames(2);
        show_hand(pinching_at(x, y));
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        const Lines sent = frames(1);
        show_hand(pointing_at(x, y));
        frames(1);
        return sent;
    };
    ::testing::internal::CaptureStderr();
    tap("dictate");
    tap("dictate");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Speech unavailable: " + reason + "\n");
    EXPECT_TRUE(dictation_line_shown(window->last));
    EXPECT_EQ(count(tap("k"), "virtual_key key_down k"), 1) << "the keyboard goes on typing";
    EXPECT_TRUE(VelquinAPI::get_state());
}

// ---- the data folders

// The program writes a data folder of its own, seeded from data/ by the build: running it, and
// the dialog's writes in particular, leave the project's files as they are.
TEST_F(ShippedModesTest, TheDialogsWritesLeaveTheShippedFilesByteForByte) {
    std::map<std::string, std::string> before;
    for (const char* name : kDataFiles) before[name] = read_bytes(kShipped / name);

    ASSERT_EQ(choose("Left").value_or(""), "Left");
    EXPECT_EQ(folder.read("config.json")["modules"]["hand"]["dom_hand"], "Left") << "the copy took the choice";
    for (const char* name : kDataFiles) EXPECT_EQ(read_bytes(kShipped / name), before[name]) << name;

    const fs::path own = fs::path(E2E_PROGRAM).parent_path() / "data";
    ASSERT_TRUE(fs::is_directory(own));
    EXPECT_FALSE(fs::is_symlink(own)) << own << " is the project's data/ itself";
    for (const char* name : kDataFiles) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(own / name))) << name;
        EXPECT_FALSE(fs::equivalent(own / name, kShipped / name)) << name;
    }
}

}  // namespace
