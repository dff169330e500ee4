// The shipped pose samples judged from outside: poses drawn apart from their generator, the one
// real photograph through the real pose tracker, and a curl counted by the equipment mode.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "body_fixtures.hpp"
#include "body_module/body_landmark_detector.hpp"
#include "core/model.hpp"
#include "event_mapper.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "platform/recording.hpp"
#include "platform/senders.hpp"
#include "pose_tables/tables.hpp"
#include "test_poses.hpp"
#include "vision/test_paths.hpp"

namespace velquin {
namespace {

using namespace body_fixtures;
using test_poses::Kind;

std::string name_of(const test_poses::Variant& v) {
    static const char* const kinds[] = {"standing", "squat_down", "squat_up", "walking_left", "walking_right",
                                        "bicep_curl_down", "bicep_curl_up", "arms_overhead", "waving", "sitting",
                                        "t_pose", "hands_on_hips", "turned 40 to 50 degrees"};
    static const char* const arms[] = {"", ", arms hanging", ", hands on hips", ", arms crossed",
                                       ", hands behind the head"};
    std::string name = kinds[static_cast<int>(v.kind)];
    name += arms[static_cast<int>(v.arms)];
    if (v.arms == test_poses::Arms::usual && (v.kind == Kind::squat_down || v.kind == Kind::squat_up))
        name += ", arms forward";
    if (v.extent == test_poses::Extent::low) name += v.kind == Kind::squat_down ? ", half squat" : ", low step";
    if (v.extent == test_poses::Extent::high) name += ", deep";
    if (v.far) name += ", far";
    return name;
}

class ShippedSamples : public ::testing::Test {
protected:
    void SetUp() override {
        use_test_config();
        copy_shipped_samples();
        ::testing::internal::CaptureStdout();
        classifier = std::make_unique<PoseClassification>();
        ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        clear_samples();
        use_test_config();
    }
    // Every class the mode's samples have: the exercise states and "idle".
    NameSet classes_of(const std::string& mode) const {
        NameSet names;
        for (const auto& s : mode == "equipment" ? classifier->_equipment_pose_samples
                                                 : classifier->_no_equipment_pose_samples)
            names.insert(s.class_name);
        return names;
    }
    std::unique_ptr<PoseClassification> classifier;
};

using test_poses::Arms;
using test_poses::Extent;
using test_poses::Variant;

// A row of the independent table: poses of one variant read in one shipped body mode, the state
// they must bring about (none: no exercise state may be active), in how many of the table's 100
// draws the shipped samples do so, and the spread: the most that count moved when the table was
// drawn again three times with other draws (VELQUIN_FIRST_DRAW=100, 200, 300). Every row's goal
// is 80; a row is held at its count less its spread, so that a fall fails it whether or not it
// meets the goal.
struct PoseRow {
    const char* mode;
    Variant pose;
    const char* state;
    int seeded;
    int spread;
};

constexpr int kGoal = 80;

const PoseRow kPoseRows[] = {
    {"exercise", {Kind::squat_down}, "squat_down", 62, 7},
    {"exercise", {Kind::squat_down, Arms::hanging}, "squat_down", 41, 15},
    {"exercise", {Kind::squat_down, Arms::on_hips}, "squat_down", 69, 17},
    {"exercise", {Kind::squat_down, Arms::crossed}, "squat_down", 58, 2},
    {"exercise", {Kind::squat_down, Arms::behind_head}, "squat_down", 99, 1},
    {"exercise", {Kind::squat_down, Arms::usual, Extent::low}, "squat_down", 81, 5},
    {"exercise", {Kind::squat_down, Arms::hanging, Extent::low}, "squat_down", 78, 7},
    {"exercise", {Kind::squat_down, Arms::usual, Extent::high}, "squat_down", 27, 7},
    {"exercise", {Kind::squat_down, Arms::hanging, Extent::high}, "squat_down", 87, 9},
    {"exercise", {Kind::squat_down, Arms::usual, Extent::usual, true}, "squat_down", 55, 7},
    {"exercise", {Kind::squat_down, Arms::hanging, Extent::usual, true}, "squat_down", 41, 7},
    // The exercise mode does not count standing up: it is no exercise state.
    {"exercise", {Kind::squat_up}, nullptr, 100, 0},
    {"exercise", {Kind::squat_up, Arms::crossed}, nullptr, 100, 0},
    {"exercise", {Kind::squat_up, Arms::behind_head}, nullptr, 94, 5},
    {"walking", {Kind::walking_left}, "walking_left", 95, 9},
    {"walking", {Kind::walking_right}, "walking_right", 87, 6},
    {"walking", {Kind::walking_left, Arms::usual, Extent::low}, "walking_left", 22, 7},
    {"walking", {Kind::walking_right, Arms::usual, Extent::low}, "walking_right", 19, 7},
    {"walking", {Kind::walking_left, Arms::usual, Extent::usual, true}, "walking_left", 92, 4},
    {"walking", {Kind::walking_right, Arms::usual, Extent::low, true}, "walking_right", 17, 6},
    {"exercise", {Kind::standing}, nullptr, 100, 0},
    {"exercise", {Kind::standing, Arms::usual, Extent::usual, true}, nullptr, 100, 0},
    {"exercise", {Kind::arms_overhead}, nullptr, 100, 0},
    {"exercise", {Kind::waving}, nullptr, 100, 0},
    {"exercise", {Kind::sitting}, nullptr, 100, 0},
    {"exercise", {Kind::t_pose}, nullptr, 100, 0},
    {"exercise", {Kind::hands_on_hips}, nullptr, 100, 0},
    {"exercise", {Kind::turned}, nullptr, 100, 0},
    {"walking", {Kind::standing}, nullptr, 100, 0},
    {"walking", {Kind::hands_on_hips}, nullptr, 100, 0},
    {"exercise_equipment", {Kind::curl_down}, "bicep_curl_down", 100, 0},
    {"exercise_equipment", {Kind::curl_up}, "bicep_curl_up", 100, 0},
    {"exercise_equipment", {Kind::arms_overhead}, nullptr, 100, 0},
    {"exercise_equipment", {Kind::waving}, nullptr, 100, 0},
    {"exercise_equipment", {Kind::sitting}, nullptr, 100, 0},
};

void PrintTo(const PoseRow& row, std::ostream* out) { *out << row.mode << " " << name_of(row.pose); }

class IndependentPoses : public ShippedSamples, public ::testing::WithParamInterface<PoseRow> {};

// Each draw is one person holding one pose for ten frames (new tracker noise in each), read by
// the vote and its smoothing as the body position of the row's mode does, with that mode's
// candidates: the row's state must be active (smoothed votes above the shipped activation
// count), or, for a row without one, no exercise state may be.
TEST_P(IndependentPoses, ReadAsTheirState) {
    const PoseRow& row = GetParam();
    constexpr int kDraws = 100;
    constexpr int kFrames = 10;
    const double threshold = config_at("modules/body/min_confidence_threshold").get<double>();
    const auto modes = pose_tables::body_modes();
    const auto mode = std::find_if(modes.begin(), modes.end(), [&](const auto& m) { return m.name == row.mode; });
    ASSERT_NE(mode, modes.end()) << row.mode;
    config_at("modules/body/mode") = mode->exercise_mode;
    const NameSet classes = mode->candidates;
    if (row.state) {
        ASSERT_TRUE(classes.contains(row.state)) << row.mode << " does not read " << row.state;
    }
    int hits = 0;
    std::map<std::string, int> active;  // what was active, for the message
    // Other draws, only to measure the spread again after the samples change.
    const char* other_draws = std::getenv("VELQUIN_FIRST_DRAW");
    const int first_draw = other_draws ? std::atoi(other_draws) : 0;
    for (int draw = first_draw; draw < first_draw + kDraws; ++draw) {
        EMASmoothing smooth;
        SmoothedVotes smoothed;
        for (int frame = 0; frame < kFrames; ++frame) {
            NameSet used = classes;
            smoothed = smooth((*classifier)(test_poses::pose(row.pose, draw, frame), &used));
        }
        bool any_state = false;
        for (const auto& [name, score] : smoothed)
            if (score > threshold) {
                ++active[name];
                any_state = any_state || name != "idle";
            }
        hits += row.state ? smoothed[row.state] > threshold : !any_state;
    }
    std::string seen;
    for (const auto& [name, n] : active) seen += " " + name + " " + std::to_string(n);
    std::cout << row.mode << " " << name_of(row.pose) << ": " << hits << "/" << kDraws << ", goal " << kGoal
              << (hits >= kGoal ? " met" : " NOT MET") << ", held at " << row.seeded - row.spread << " (active:" << seen
              << ")\n";
    EXPECT_GE(hits, row.seeded - row.spread) << row.mode << " " << name_of(row.pose) << "; active:" << seen;
}

INSTANTIATE_TEST_SUITE_P(Table, IndependentPoses, ::testing::ValuesIn(kPoseRows),
                         [](const ::testing::TestParamInfo<PoseRow>& info) {
                             std::string name = std::string(info.param.mode) + "_" + name_of(info.param.pose);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(ShippedSamples, EveryStateOfTheShippedExercisesHasSamples) {
    for (const char* mode : {"no_equipment", "equipment"}) {
        const NameSet classes = classes_of(mode);
        EXPECT_TRUE(classes.contains("idle")) << mode;
        for (const auto& [exercise, record] : folder().shipped_config["body_gestures"]["exercises"][mode].items())
            for (const auto& [state, value] : record["states"].items())
                EXPECT_TRUE(classes.contains(state)) << mode << " " << state;
    }
}

// tests/fixtures/pose/sitting.jpg shows a woman sitting on the ground, her knees up and apart and
// her hands on them: no exercise. Through the real pose tracker, against every class of either
// mode, it reads as idle however the frame holds it.
TEST_F(ShippedSamples, SittingPhotographReadsAsIdleThroughThePoseTracker) {
    const fs::path photo = velquin::testing::fixtures_dir() / "pose" / "sitting.jpg";
    if (!fs::exists(photo)) GTEST_SKIP() << "fixture absent: " << photo;
    if (!fs::exists(folder().dir / "ml_models" / "pose_landmark_full.tflite"))
        GTEST_SKIP() << "pose models absent: run setup/fetch-assets.sh";
    const cv::Mat image = cv::imread(photo.string());
    ASSERT_FALSE(image.empty());
    cv::Mat mirrored, padded;
    cv::flip(image, mirrored, 1);  // as the camera hands frames on
    const int width = image.rows * 4 / 3, rows = image.cols * 3 / 4;
    const cv::Mat cropped = mirrored(cv::Rect((image.cols - width) / 2, 0, width, image.rows)).clone();
    cv::copyMakeBorder(mirrored, padded, (rows - image.rows) / 2, (rows - image.rows + 1) / 2, 0, 0,
                       cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    const std::pair<const char*, cv::Mat> frames[] = {
        {"mirrored", mirrored}, {"as taken", image}, {"cropped to 4:3", cropped}, {"padded to 4:3", padded}};
    for (const char* mode : {"no_equipment", "equipment"}) {
        config_at("modules/body/mode") = mode;
        for (const auto& [name, frame] : frames) {
            BodyLandmarkDetector detector;  // a fresh tracker: nothing carried from another frame
            RawData raw_data;
            detector.get_raw_data(raw_data, frame);
            LandmarkMapPtr body = raw_data.get_data("body");
            ASSERT_TRUE(body && body->size() == 38u) << name << ": no whole pose found";
            NameSet used = classes_of(mode);
            PoseVotes votes = (*classifier)(BodyPosition::_convert_data_to_array(*body), &used);
            std::string text;
            for (const auto& [pose_class, n] : votes) text += " " + pose_class + " " + std::to_string(n);
            EXPECT_GE(votes["idle"], 8) << mode << ", " << name << ":" << text;
        }
    }
}

// The shipped events file's exercise event over the bicep curl, or, while the shipped files hold
// none, one written into the test's copy the way the shipped one is made.
std::string curl_event_in_data_folder() {
    const fs::path source = fs::path(VELQUIN_SOURCE_DIR) / "data";
    for (const char* name : {"events.json", "mode_controller.json"})
        fs::copy_file(source / name, folder().dir / name, fs::copy_options::overwrite_existing);
    std::ifstream in(folder().dir / "events.json");
    Value events = Value::parse(in);
    for (const auto& [name, definition] : events.items())
        if (definition.value("type", "") == "ExerciseEvent" && definition["args"].value("mode", "") == "equipment" &&
            definition["args"].value("exercise_name", "") == "bicep_curl")
            return name;
    events["bicep_curl_exercise"] = Value::parse(R"({
        "type": "ExerciseEvent",
        "args": {"exercise_name": "bicep_curl", "mode": "equipment"},
        "triggers": {"set_exercise_display": ["ExerciseActions", "set_exercise_display"],
                     "triggered": ["ExerciseActions", "trigger_action"],
                     "held": ["ExerciseActions", "held_action"],
                     "released": ["ExerciseActions", "release_action"],
                     "clear": ["ExerciseActions", "clear_exercise_display"]},
        "bodypart_names_to_type": {"body": "body"}})");
    std::ofstream(folder().dir / "events.json") << events.dump(4);
    return "bicep_curl_exercise";
}

// A strict curl: the upper arms stay where they are, only the forearms rise and fall. The
// equipment exercise event, mapped into the real model with the shipped samples, counts every
// state the arms pass through and presses its key as the shipped record says.
TEST_F(ShippedSamples, CurlWithStillElbowsIsCountedByTheEquipmentMode) {
    test_poses::Rng r(2718);
    const test_poses::Person person = test_poses::draw_person(r);
    const test_poses::Angles down = test_poses::draw_angles(Kind::curl_down, r);
    test_poses::Angles up = down;
    up.forearm = test_poses::draw_angles(Kind::curl_up, r).forearm;
    // Down, then three times up and down: seven states, 4 frames of moving and 12 of holding each.
    std::vector<std::optional<PoseResult>> script;
    test_poses::Rng noise(31);
    const test_poses::Angles* from = &down;
    for (int phase = 0; phase < 7; ++phase) {
        const test_poses::Angles& to = phase % 2 ? up : down;
        for (int f = 1; f <= 16; ++f) {
            const double t = std::min(1.0, f / 4.0);
            test_poses::Angles a = to;
            for (int s = 0; s < 2; ++s) {
                a.forearm[s].out = from->forearm[s].out + t * (to.forearm[s].out - from->forearm[s].out);
                a.forearm[s].towards = from->forearm[s].towards + t * (to.forearm[s].towards - from->forearm[s].towards);
            }
            script.emplace_back(pose_result(test_poses::render(person, a, noise)));
        }
        from = &to;
    }
    ScriptedBody scripted(script);
    platform::ScopedPlatform<platform::RecordingPlatform> rec;

    const std::string event_name = curl_event_in_data_folder();
    std::vector<Value> repeats;
    GestureEventHandlers handlers([](const std::optional<std::string>&) {},
                                  ViewAccess([] { return std::pair<int, int>{480, 640}; },
                                             [&](const std::string& name, const Value& values) {
                                                 if (name == "exercise_display_element")
                                                     repeats.push_back(values["exericses_repeats_dict"]);
                                             }));
    Model model;
    ::testing::internal::CaptureStdout();
    EventMapper mapper(handlers);
    mapper.switch_events_in_model(model, {}, {event_name});
    EXPECT_EQ(config_at("modules/body/mode"), "equipment");
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    for (std::size_t i = 0; i < script.size(); ++i) model.process_frame(frame);
    mapper.switch_events_in_model(model, {event_name}, {});
    ::testing::internal::GetCapturedStdout();
    platform::drain_all_senders();

    // Every state counts; the key goes out on repetitions 1, 1 + n, 1 + 2n, ... for the shipped
    // count_to_activate n.
    const int every = config_at("body_gestures/exercises/equipment/bicep_curl/count_to_activate").get<int>();
    int presses = 0;
    for (const auto& line : rec->log_lines()) presses += line.rfind("scan_code key_down space", 0) == 0;
    EXPECT_EQ(presses, (7 + every - 1) / every);
    ASSERT_GE(repeats.size(), 2u);
    EXPECT_EQ(repeats[repeats.size() - 2], (Value{{"bicep_curl", 7}}));  // the last count before the clear
}

}  // namespace
}  // namespace velquin
