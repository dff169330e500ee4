// Leaving a mode lets go of everything its events hold, whatever phase each is in: the shipped
// events (and a face expression press) in the real model, switched out by the mode controller,
// with the recording back end telling which keys, buttons and contacts are still down.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_fixtures.hpp"
#include "core/model.hpp"
#include "core/probe_modality.hpp"
#include "mode_controller.hpp"
#include "platform/recording.hpp"
#include "platform/senders.hpp"
#include "program.hpp"

using namespace velquin;
using velquin::testing::AppDataDir;
using velquin::testing::FakeWindow;

namespace {

// What the log leaves down: "key <name>", "button <name>", "touch <id>", "pen".
std::set<std::string> still_down(const std::vector<platform::LogEntry>& log) {
    using namespace platform;
    // Plays the log back in order. As this is a set, repeated downs count once and a single up
    // clears them: down, down, up leaves nothing.
    std::set<std::string> down;
    // The up flag is looked at last, so a record carrying both an update and an up ends as
    // released.
    auto contact = [&](const std::string& what, std::int32_t flags) {
        if (flags & (POINTER_FLAG_DOWN | POINTER_FLAG_UPDATE)) down.insert(what);
        if (flags & POINTER_FLAG_UP) down.erase(what);
    };
    for (const auto& e : log) {
        if (e.operation == "key_down") down.insert("key " + e.key);
        if (e.operation == "key_up") down.erase("key " + e.key);
        if (const auto* in = std::get_if<INPUT>(&e.record); in && in->type == INPUT_MOUSE) {
            // A mouse record holds its button changes as bits of dwFlags, so each button is tested
            // against its own pair of down and up flags.
            const std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>> buttons[] = {
                {"left", {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}},
                {"right", {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}}};
            for (const auto& [name, flags] : buttons) {
                if (in->mi.dwFlags & flags.first) down.insert(std::string("button ") + name);
                if (in->mi.dwFlags & flags.second) down.erase(std::string("button ") + name);
            }
        }
        if (const auto* contacts = std::get_if<std::vector<POINTER_TOUCH_INFO>>(&e.record))
            for (const auto& c : *contacts)
                contact("touch " + std::to_string(c.pointerInfo.pointerId), c.pointerInfo.pointerFlags);
        if (const auto* pen = std::get_if<POINTER_TYPE_INFO>(&e.record))
            contact("pen", pen->DUMMYUNIONNAME.penInfo.pointerInfo.pointerFlags);
    }
    return down;
}

// Gestures shown in one frame, by body part.
using Shown = std::map<std::string, std::vector<std::string>>;

// One case: the event under test, the gestures shown frame by frame, and what must be down once
// the frames have run. Without held, a case whose event never pressed anything would pass.
struct Row {
    const char* name;
    std::string event;
    std::vector<Shown> frames;
    std::set<std::string> held;  // before the mode change
};

Shown body(std::vector<std::string> gestures) { return {{"body", std::move(gestures)}}; }
std::vector<Shown> times(const Shown& shown, int n) { return std::vector<Shown>(n, shown); }
// Takes the first list by value and appends to it. times(kLeftLeg, 2) + times(kNone, 2) is four
// frames: two with the step, then two with nothing shown.
std::vector<Shown> operator+(std::vector<Shown> a, const std::vector<Shown>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ReleasedOnModeChange : public ::testing::TestWithParam<Row> {};

// Runs the row's frames in a mode holding just its event, checks what is down, then switches to a
// mode without events and checks that nothing is.
TEST_P(ReleasedOnModeChange, NothingStaysDown) {
    const Row& row = GetParam();
    AppDataDir data;
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    auto window = std::make_shared<FakeWindow>();
    // Before the files are changed: the start checks every mode against the shipped files.
    load_program();

    Value gestures = data.read_json("gestures.json");
    // Replaces the whole head section, so smiling_gesture is the one gesture the head probe can
    // show.
    gestures["head"] = {{"smiling_gesture", {{"smiling", true}}}};
    data.write_json("gestures.json", gestures);
    Value events = data.read_json("events.json");
    events["t_smile_press"] = {{"type", "SmilingEvent"},
                               {"args", Value::object()},
                               {"triggers",
                                {{"press", {"DesktopMouse", "left_press"}}, {"release", {"DesktopMouse", "left_release"}}}},
                               {"bodypart_names_to_type", {{"face", "head"}}}};
    data.write_json("events.json", events);
    Value modes = data.read_json("mode_controller.json");
    // t_hold has the row's event alone and t_empty has none, so the switch takes out exactly that
    // event.
    modes["modes"]["t_hold"] = {row.event};
    modes["modes"]["t_empty"] = Value::array();
    modes["current_mode"] = "t_hold";
    data.write_json("mode_controller.json", modes);

    // Probe modules stand in for the trackers: each primitive of a shown gesture's definition
    // takes the value the definition asks for.
    Shown shown;
    // Declared after shown, which the probes read by reference, so the model and its modules are
    // destroyed first.
    Model model;
    auto probe = [&](const std::string& section, NameSet parts) {
        // The section name is captured by value because the function is called long after probe()
        // has returned. The rest is captured by reference and lives as long as the test.
        auto detect = std::make_shared<probe::DetectFunction>([&, section](RawData& raw, const cv::Mat&) {
            for (const auto& [part, names] : shown) {
                if (!gestures[section].is_object()) continue;
                for (const auto& name : names) {
                    // Each probe sees all shown gestures and takes those its section defines. For
                    // index_pinch on the right hand, the body and head probes add nothing.
                    if (!gestures[section].contains(name)) continue;
                    std::vector<std::pair<std::string, bool>> states;
                    // For smiling_gesture this gives the one pair smiling and true. The values
                    // must be booleans, or get<bool>() throws.
                    for (const auto& [primitive, value] : gestures[section][name].items())
                        states.emplace_back(primitive, value.get<bool>());
                    probe::add_primitives(raw, part, states);
                    // The points are the same in every frame, so a hand or body part that is shown
                    // does not move.
                    raw.add_landmark(part, "wrist", Vec3{0.5, 0.5, 0.0});
                    raw.add_landmark(part, "middle_base", Vec3{0.5, 0.5, 0.2});
                    raw.add_landmark(part, "palm_center", Vec3{0.5, 0.5, 0.1});
                }
            }
        });
        // Static, so the kinds outlive the model of each row. They are held by pointer, so a kind
        // keeps its address when the list grows by three with each row.
        static std::vector<std::unique_ptr<ModuleKind>> kinds;
        kinds.push_back(probe::make_probe_kind("Probe_" + section, parts, detect));
        model.add_module(section, (*kinds.back())());
    };
    probe("hand", {"Left", "Right"});
    probe("body", {"body"});
    probe("head", {"face"});

    View view(true, true, ConfigReader{}, window);
    ModeController controller(model, view);
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar::all(0));
    for (const auto& frame : row.frames) {
        // Set before the frame is processed, since the probes read it during process_frame().
        shown = frame;
        model.process_frame(image);
    }
    // Drained before the log is read, so that input still waiting in a sender is counted too.
    platform::drain_all_senders();
    EXPECT_EQ(still_down(rec->log()), row.held);

    controller.set_next_mode("t_empty");
    controller.change_mode_if_needed();
    platform::drain_all_senders();
    // The frames have ended by now, so any release in the log comes from the mode change and not
    // from a gesture that stopped.
    EXPECT_EQ(still_down(rec->log()), std::set<std::string>{});
    controller.close();
    platform::drain_all_senders();
}

const Shown kLeftLeg = body({"walking_left_state"});
// A frame without any body part: the probes add neither primitives nor landmarks.
const Shown kNone = {};

// The number of frames picks the phase in which the mode is left. With two frames of a step the
// walking events hold w, and after two more empty frames they still hold it. Once
// arm_left_extremity joins the step, the key to release is a, no longer w.
INSTANTIATE_TEST_SUITE_P(
    EveryEventKind, ReleasedOnModeChange,
    ::testing::Values(
        Row{"ClickPress", "desktop_left_click", times({{"Right", {"index_pinch"}}}, 5), {"button left"}},
        Row{"TouchPress", "touch_press", times({{"Right", {"index_pinch"}}}, 5), {"touch 0"}},
        Row{"PenDrag", "pen_drag", times({{"Right", {"index_pinch"}}}, 3), {"pen"}},
        Row{"FaceExpressionPress", "t_smile_press", times({{"face", {"smiling_gesture"}}}, 7), {"button left"}},
        Row{"ExtremityTriggerKeyDown", "extremity_arm_left", times(body({"arm_left_extremity"}), 2), {"key a"}},
        Row{"ExerciseStepping", "exercise_walking", times(kLeftLeg, 2), {"key w"}},
        Row{"ExerciseInItsHoldAfterRelease", "exercise_walking", times(kLeftLeg, 2) + times(kNone, 2), {"key w"}},
        Row{"WalkingStepping", "extremity_walking_event", times(kLeftLeg, 2), {"key w"}},
        Row{"WalkingInItsHoldAfterRelease", "extremity_walking_event", times(kLeftLeg, 2) + times(kNone, 2),
            {"key w"}},
        Row{"WalkingAfterATargetChangedTheKey", "extremity_walking_event",
            times(kLeftLeg, 2) + times(body({"walking_left_state", "arm_left_extremity"}), 2), {"key a"}},
        Row{"GameWalkingWithATarget", "gaming_extremity_walking_event",
            times(body({"walking_left_state", "up_walking_extremity"}), 2) +
                times(body({"up_walking_extremity"}), 2),
            {"key w"}},
        Row{"GameButtonHeld", "gaming_extremity_walking_event", times(body({"start_key_extremity"}), 2),
            {"key enter"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
