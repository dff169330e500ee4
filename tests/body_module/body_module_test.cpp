// The body detector's points, the body primitives, the body gesture and the module kind.
#include <gtest/gtest.h>

#include <filesystem>

#include "body_fixtures.hpp"
#include "body_module/body_module.hpp"
#include "core/errors.hpp"
#include "core/model.hpp"
#include "gesture_loader.hpp"
#include "velquin_api.hpp"
#include "test_poses.hpp"
#include "vision/scripted_trackers.hpp"

namespace velquin {
namespace {

using namespace body_fixtures;

using test_poses::Kind;

PoseArray standing(int variant = 0) { return test_poses::pose(Kind::standing, variant); }

// The pose is taken by value, so one base pose can serve several cases without their changes
// adding up. Points 27 and 28 are the tracker's left and right ankles.
PoseResult with_ankles(PoseResult pose, float left, float right) {
    pose.landmarks[27].visibility = left;
    pose.landmarks[28].visibility = right;
    return pose;
}

// The "body" points the detector records for one scripted result in a frame of that size.
LandmarkMapPtr detect(std::optional<PoseResult> pose, int rows = 480, int cols = 640,
                      std::vector<cv::Mat>* seen = nullptr) {
    // The detector owns the tracker; this bare pointer only lets the helper read the frames it was
    // given, which has to happen before the detector goes out of scope.
    ScriptedPoseTracker* scripted = nullptr;
    // The confidence checks sit inside the factory, so every test that goes through this helper
    // also checks the options the detector asks for.
    BodyLandmarkDetector detector([&](const PoseTrackerOptions& options) {
        EXPECT_FLOAT_EQ(options.min_detection_confidence, 0.6F);
        EXPECT_FLOAT_EQ(options.min_tracking_confidence, 0.6F);
        auto tracker = std::make_unique<ScriptedPoseTracker>(std::vector<std::optional<PoseResult>>{pose});
        scripted = tracker.get();
        return tracker;
    });
    RawData raw_data;
    // The frame is plain blue in OpenCV's BGR order, which makes a swap of the channels visible in
    // what the tracker sees. Its rows and columns matter too, because the normalised points are
    // scaled by them.
    detector.get_raw_data(raw_data, cv::Mat(rows, cols, CV_8UC3, cv::Scalar(255, 0, 0)));
    if (seen) *seen = scripted->frames_seen;
    return raw_data.get_data("body");
}

// The configuration, the loaded samples and the classifier are shared by the whole process, so
// they are put back both before and after each test. The sample folders are emptied afterwards as
// well, because the data folder outlives the single test.
class BodyTest : public ::testing::Test {
protected:
    void SetUp() override { use_test_config(); }
    void TearDown() override {
        clear_samples();
        use_test_config();
    }
};

using BodyLandmarkDetection = BodyTest;

// The five extremity points are recorded whenever someone is found; the 33 pose points join them,
// making 38, only if at least one ankle is above the threshold. Both ankles at exactly 0.5 give 5
// points, while one at 0.51 is enough even with the other at 0.
TEST_F(BodyLandmarkDetection, PoseOnlyWhenAnAnkleIsVisibleEnough) {
    const PoseResult pose = pose_result(standing());
    struct Case {
        float left, right;
        std::size_t points;
    };
    // Threshold 0.5 (shipped): strictly greater passes.
    for (const Case& c : {Case{0.5F, 0.5F, 5}, Case{0.51F, 0.0F, 38}, Case{0.0F, 0.51F, 38},
                          Case{0.0F, 0.0F, 5}}) {
        LandmarkMapPtr body = detect(with_ankles(pose, c.left, c.right));
        ASSERT_TRUE(body);
        EXPECT_EQ(body->size(), c.points) << c.left << " " << c.right;
    }
    // A frame with no one in it leaves no "body" entry at all, which is different from an entry
    // without points.
    EXPECT_FALSE(detect(std::nullopt));
}

TEST_F(BodyLandmarkDetection, NamesOrderPixelsAndCrossedSides) {
    PoseArray pixels = standing();
    // This becomes -64 / 640 = -0.1 in the tracker's report and must come back as -64: points
    // outside the frame are not clamped to its edge, and the depth is passed on without scaling.
    pixels[15] = {-64.0F, 100.0F, -0.25F};  // a wrist off the left edge
    std::vector<cv::Mat> seen;
    LandmarkMapPtr body = detect(pose_result(pixels), 480, 640, &seen);
    ASSERT_EQ(body->size(), 38u);
    std::vector<std::string> names;
    for (const auto& [name, xyz] : *body) names.push_back(name);
    EXPECT_EQ(names[0], "nose");
    EXPECT_EQ(names[17], "left_pinky");
    EXPECT_EQ(names[32], "right_foot_index");
    // The order is part of what is tested: the 33 pose points come first, in the tracker's
    // numbering, and the extremities follow.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 33, names.end()),
              (std::vector<std::string>{"nose_extremity", "left_wrist_extremity", "right_wrist_extremity",
                                        "left_ankle_extremity", "right_ankle_extremity"}));
    // The extremities cross over: the one called left takes the tracker's right point and the
    // other way round, for wrists and ankles alike. A trigger that names an extremity therefore
    // follows the opposite pose point.
    EXPECT_EQ(*body->find("left_wrist_extremity"), *body->find("right_wrist"));
    EXPECT_EQ(*body->find("right_wrist_extremity"), *body->find("left_wrist"));
    EXPECT_EQ(*body->find("left_ankle_extremity"), *body->find("right_ankle"));
    EXPECT_EQ(*body->find("right_ankle_extremity"), *body->find("left_ankle"));
    const Vec3& wrist = **body->find("left_wrist");
    EXPECT_NEAR(wrist[0], -64.0, 1e-3);
    EXPECT_NEAR(wrist[1], 100.0, 1e-3);
    EXPECT_FLOAT_EQ(static_cast<float>(wrist[2]), -0.25F);
    // The tracker is given RGB.
    ASSERT_EQ(seen.size(), 1u);
    // The blue frame was (255, 0, 0) in BGR, so blue has to arrive in the last channel.
    EXPECT_EQ(seen[0].at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));

    // The same normalised point in a 1280 x 720 frame.
    const PoseResult r = pose_result(pixels);
    // Twice the width (1280 / 640) and one and a half times the height (720 / 480) scale x and y
    // separately, so swapping rows and columns would show here.
    LandmarkMapPtr big = detect(r, 720, 1280);
    EXPECT_NEAR((**big->find("nose"))[0], 2 * (**body->find("nose"))[0], 1e-9);
    EXPECT_NEAR((**big->find("nose"))[1], 1.5 * (**body->find("nose"))[1], 1e-9);
}

TEST_F(BodyLandmarkDetection, ThresholdIsRequiredAndReadOnce) {
    // The ankles at 0.9 fail this threshold of 0.95 but would pass the 0.1 written after
    // construction. Getting 5 points and not 38 shows that the detector keeps the value it read
    // when it was made.
    config_at("modules/body/ankle_visibility_threshold") = 0.95;
    BodyLandmarkDetector detector([](const PoseTrackerOptions&) {
        return std::make_unique<ScriptedPoseTracker>(
            std::vector<std::optional<PoseResult>>{with_ankles(pose_result(standing()), 0.9F, 0.9F)});
    });
    config_at("modules/body/ankle_visibility_threshold") = 0.1;
    RawData raw_data;
    detector.get_raw_data(raw_data, cv::Mat(480, 640, CV_8UC3));
    EXPECT_EQ(raw_data.get_data("body")->size(), 5u);

    // There is no default for a missing threshold, and the error has to name the file and the full
    // path of the key. FAIL returns from the test and does not throw, so the catch below cannot
    // swallow it.
    Config::instance().get_editor().get_data("modules/body").erase("ankle_visibility_threshold");
    try {
        detect(std::nullopt);
        FAIL() << "made a detector without the threshold";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"config.json: modules/body/ankle_visibility_threshold is missing"});
    }
}

// A trunk found farther from the last frame's than a body moves in the time between (the
// tracker took up another person, or mixed two) is read as a frame with no one in it; a trunk
// that goes on from there is read again, and after frames without anyone the next is compared
// over the time that has passed, or, after many, not at all.
TEST_F(BodyLandmarkDetection, ATrunkThatJumpsIsReadAsNoOne) {
    const PoseArray still = standing();
    // The torso length is the distance from the midpoint of the shoulders (11 and 12) to the
    // midpoint of the hips (23 and 24), in pixels. The shifts below are given in this unit, so
    // they do not depend on the size of the test pose.
    const float torso = std::hypot(0.5F * (still[11][0] + still[12][0]) - 0.5F * (still[23][0] + still[24][0]),
                                   0.5F * (still[11][1] + still[12][1]) - 0.5F * (still[23][1] + still[24][1]));
    // Scales the pose about the centre of the 640 x 480 frame, then shifts it sideways by a number
    // of torso lengths. A shift models a step or another person beside the first; a scale models
    // someone nearer the camera.
    auto moved = [&](float torsos, float scale = 1.0F) {
        PoseArray p = still;
        for (auto& row : p) {
            row[0] = 320.0F + (row[0] - 320.0F) * scale + torsos * torso;
            row[1] = 240.0F + (row[1] - 240.0F) * scale;
        }
        return std::optional<PoseResult>(pose_result(p));
    };
    struct Frame {
        std::optional<PoseResult> pose;
        bool read;
    };
    // A refused trunk still becomes the one the next frame is compared with. From 0.2 to 2.2 is a
    // jump of 2 torsos and is refused, but 2.3 is then only 0.1 away from 2.2 and is read. For the
    // same reason, coming back from the enlarged pose costs one more refused frame.
    const std::vector<Frame> frames{
        {moved(0.0F), true},
        {moved(0.2F), true},         // a quick step aside
        {moved(2.2F), false},        // another person
        {moved(2.3F), true},         // who goes on from there
        {moved(2.3F, 1.6F), false},  // someone much nearer the camera
        {moved(2.3F), false},        // back, but from that frame a jump again
        {moved(2.3F), true},
        {std::nullopt, false}, {std::nullopt, false}, {std::nullopt, false},
        {moved(3.3F), true},         // a torso in four frames
        {std::nullopt, false}, {std::nullopt, false}, {std::nullopt, false}, {std::nullopt, false},
        {moved(-1.5F), false},       // 4.8 in five frames is too far
        {moved(-1.5F), true},
    };
    std::vector<std::optional<PoseResult>> script;
    for (const auto& f : frames) script.push_back(f.pose);
    // The last trunk seen was at -1.5, so the closing pose at 1.0 is 2.5 torsos away, more than
    // the 2 refused between neighbouring frames, yet it has to be read after this gap.
    for (int i = 0; i < 11; ++i) script.push_back(std::nullopt);
    script.push_back(moved(1.0F));  // anywhere, after eleven frames without anyone
    // One detector runs through the whole script because it holds the trunk to compare with; a new
    // one for each frame, as the detect helper makes, would have nothing to compare.
    BodyLandmarkDetector detector([&](const PoseTrackerOptions&) { return std::make_unique<ScriptedPoseTracker>(script); });
    for (std::size_t i = 0; i < script.size(); ++i) {
        // A new RawData for each frame makes a non-null "body" mean that this very frame was read,
        // not an earlier one.
        RawData raw_data;
        detector.get_raw_data(raw_data, cv::Mat(480, 640, CV_8UC3));
        const bool read = i < frames.size() ? frames[i].read : i + 1 == script.size();
        EXPECT_EQ(raw_data.get_data("body") != nullptr, read) << "frame " << i;
    }
}

// Only the five extremity points, wherever the test puts them.
LandmarkMapPtr extremities(std::initializer_list<std::pair<std::string, Vec3>> points) {
    RawData raw_data;
    for (const char* name : {"nose_extremity", "left_wrist_extremity", "right_wrist_extremity",
                             "left_ankle_extremity", "right_ankle_extremity"})
        raw_data.add_landmark("body", name, Vec3{-500, -500, 0});
    for (const auto& [name, xyz] : points) raw_data.add_landmark("body", name, xyz);
    return raw_data.get_data("body");
}

using BodyPrimitives = BodyTest;

// Each axis is compared by itself, so a target at 100 with radius 30 covers 70 to 130, both ends
// included. The point (130.9, 70.0) counts as (130, 70), a corner about 42 pixels from the centre:
// inside the square but outside a circle of that radius. On the other side, 69.5 counts as 69 and
// misses.
TEST_F(BodyPrimitives, ExtremityTargetIsASquareOnTruncatedPixels) {
    config_at("body_gestures/extremity_triggers/arm_left/coordinates") = Value::array({100, 100});
    config_at("modules/body/extremity_circle_radius") = 30;
    struct Case {
        double x, y;
        bool inside;
    };
    for (const Case& c : {Case{130.9, 70.0, true}, Case{131.0, 100, false}, Case{69.5, 100, false},
                          Case{70.0, 130.99, true}, Case{100, 131.0, false}, Case{100, 69.9, false}}) {
        BodyPosition position(extremities({{"left_wrist_extremity", {c.x, c.y, 0}}}), NameSet{"arm_left"});
        EXPECT_EQ(position.get_primitive("arm_left"), c.inside) << c.x << ", " << c.y;
    }
    // -0.7 counts as 0, the left edge of a target at 20 with radius 20.
    config_at("body_gestures/extremity_triggers/arm_left/coordinates") = Value::array({20, 20});
    config_at("modules/body/extremity_circle_radius") = 20;
    // Cutting goes towards zero. Rounding down would turn -0.7 into -1, just outside the target
    // that starts at 20 - 20 = 0.
    BodyPosition edge(extremities({{"left_wrist_extremity", {-0.7, 20, 0}}}), NameSet{"arm_left"});
    EXPECT_EQ(edge.get_primitive("arm_left"), true);
    // A fractional target is cut too: 20.9 counts as 20, so a point at 0.5 (counting as 0) is
    // on its left edge.
    config_at("body_gestures/extremity_triggers/arm_left/coordinates") = Value::array({20.9, 20});
    // With an uncut target the left edge would be at 0.9, and the point, which counts as 0, would
    // miss.
    BodyPosition cut(extremities({{"left_wrist_extremity", {0.5, 20, 0}}}), NameSet{"arm_left"});
    EXPECT_EQ(cut.get_primitive("arm_left"), true);
}

TEST_F(BodyPrimitives, OnlyTriggersInUseAndConfiguredAtLoadGetValues) {
    // The nose is on the shipped "up" target, so "up" would be true if it were worked out. Its
    // missing value shows that a trigger outside the set is skipped, which is not the same as
    // false.
    BodyPosition position(extremities({{"nose_extremity", {320, 60, 0}}}), NameSet{"arm_left", "unknown"});
    EXPECT_EQ(position.get_primitive("arm_left"), false);
    EXPECT_EQ(position.get_primitive("up"), std::nullopt);       // not in use
    EXPECT_EQ(position.get_primitive("unknown"), std::nullopt);  // no such trigger
    // The names are those asked for, even one without a record. "idle" is added only when there is
    // a classifier, and none has been loaded here.
    EXPECT_EQ(position.get_primitives_names(), (NameSet{"arm_left", "unknown"}));  // no "idle"
    EXPECT_EQ(position.get_primitive("idle"), std::nullopt);
    EXPECT_TRUE(position._extremity_dict->contains("arm_left"));
    EXPECT_FALSE(position._extremity_dict->contains("up"));

    // A target moved through the shared copy counts from the next position on.
    config_at("body_gestures/extremity_triggers/arm_left/coordinates") = Value::array({320, 60});
    config_at("body_gestures/extremity_triggers/arm_left/landmark") = "nose_extremity";
    BodyPosition next(extremities({{"nose_extremity", {320, 60, 0}}}), NameSet{"arm_left"});
    EXPECT_EQ(next.get_primitive("arm_left"), true);
}

// A module passes one unchanging set of names every frame, so the trigger records are kept from
// frame to frame: a record changed in the shared copy, through the editor or in place (as a
// calibration that cannot save puts the old one back), still counts from the next frame on.
TEST_F(BodyPrimitives, AChangedRecordCountsFromTheNextFrameOfTheSameSet) {
    const std::string record = "body_gestures/extremity_triggers/arm_left/";
    config_at(record + "coordinates") = Value::array({100, 100});
    config_at(record + "landmark") = "left_wrist_extremity";
    // The same UsedPrimitives object goes into each position below, so the records kept for it are
    // really reused; a new set for each call would not test whether a kept record notices a
    // change.
    const UsedPrimitives used(NameSet{"arm_left"});
    const auto at = [&](const char* point, double x, double y) {
        return BodyPosition(extremities({{point, {x, y, 0}}}), used).get_primitive("arm_left");
    };
    EXPECT_EQ(at("left_wrist_extremity", 100, 100), true);
    EXPECT_EQ(at("left_wrist_extremity", 300, 300), false);
    // This writes through a reference into the shared document, without the editor's update call,
    // while the landmark below is changed through update. Both ways have to reach the kept
    // records.
    config_at(record + "coordinates") = Value::array({300, 300});
    EXPECT_EQ(at("left_wrist_extremity", 300, 300), true);
    Config::instance().get_editor().update(record + "landmark", Value("nose_extremity"));
    EXPECT_EQ(at("left_wrist_extremity", 300, 300), false);
    EXPECT_EQ(at("nose_extremity", 300, 300), true);
    // A record the frame cannot use fails that frame, and a mended one counts again.
    config_at(record + "coordinates") = Value::array({300});
    // One coordinate is not enough. The frame must fail and not carry on with the record that
    // worked before, and the failure must not stick once the record is whole again.
    EXPECT_THROW(at("nose_extremity", 300, 300), TypeError);
    config_at(record + "coordinates") = Value::array({100, 100});
    EXPECT_EQ(at("nose_extremity", 100, 100), true);
}

// Without a body, a trigger has no value, which differs from false, the value for a point off its
// target. The names asked for are still reported.
TEST_F(BodyPrimitives, NoBodyGivesNoValues) {
    NameSet used{"arm_left", "walking_left"};
    BodyPosition none(nullptr, used);
    EXPECT_EQ(none.get_primitive("arm_left"), std::nullopt);
    EXPECT_EQ(none.get_primitives_names(), used);
}

TEST_F(BodyPrimitives, BadTriggerRecordIsAClearError) {
    // A string, a list with one number and a number too large for a pixel coordinate are all
    // refused when the position is made. Only the base Error is expected, as the kind of error may
    // differ between them.
    for (const Value& bad : {Value("left"), Value::array({20.8}), Value::array({1e300, 20})}) {
        config_at("body_gestures/extremity_triggers/arm_left/coordinates") = bad;
        EXPECT_THROW(BodyPosition(extremities({}), NameSet{"arm_left"}), Error) << bad;
    }
    // The shipped record is put back first, so that the KeyError can come only from the missing
    // radius and not from the last bad coordinates.
    use_test_config();
    Config::instance().get_editor().get_data("modules/body").erase("extremity_circle_radius");
    EXPECT_THROW(BodyPosition(extremities({}), NameSet{"arm_left"}), KeyError);
}

// With no set given, the names come from the exercises of the shipped mode, "idle" and the
// configured triggers. The trigger names are taken from the shipped file, so only a change to its
// exercises needs a change here.
TEST_F(BodyPrimitives, DefaultNamesAreTheLoadTimeExercisesIdleAndTriggers) {
    BodyPosition position(nullptr);
    NameSet expected{"walking", "squat", "idle"};
    for (const auto& [name, record] : folder().shipped_config["body_gestures"]["extremity_triggers"].items())
        expected.insert(name);
    EXPECT_EQ(position.get_primitives_names(), expected);
    // Read once: a later mode does not change them.
    config_at("modules/body/mode") = "equipment";
    EXPECT_EQ(BodyPosition(nullptr).get_primitives_names(), expected);
}

// Pose points of one class, through the detector.
LandmarkMapPtr full_body(Kind kind, int draw = 40) {
    return detect(pose_result(test_poses::pose(kind, draw)));
}

// Order matters in the setup: the base class forgets what was loaded, then the samples are
// written, and only then does pre_initialize read them. The classes are named after the files; the
// names "i" and "l" inside the rows are not used as primitives.
class ExercisePrimitives : public BodyTest {
protected:
    void SetUp() override {
        BodyTest::SetUp();
        clear_samples();
        std::string idle, left;
        for (int v = 0; v < 10; ++v) {
            idle += sample_row("i", standing(v));
            left += sample_row("l", test_poses::pose(Kind::walking_left, v));
        }
        write_file("no_equipment", "idle.csv", idle);
        write_file("no_equipment", "walking_left.csv", left);
        BodyModule::kind().pre_initialize();
    }
};

// Making a BodyPosition also feeds the smoother, which is shared by all positions, so the frames
// in this test build on each other and their order and number matter.
TEST_F(ExercisePrimitives, SmoothedVotesOverTheThreshold) {
    config_at("modules/body/min_confidence_threshold") = 10;
    BodyPosition at_threshold(full_body(Kind::standing), NameSet{"walking_left"});
    EXPECT_EQ(at_threshold.get_primitive("idle"), false);  // 10 is not above 10
    EXPECT_EQ(at_threshold.get_primitives_names(), (NameSet{"idle", "walking_left"}));
    // All votes went to idle, so walking_left has no entry and no value. Once a class has had
    // votes, it keeps a value of false while it is below the threshold.
    EXPECT_EQ(at_threshold.get_primitive("walking_left"), std::nullopt);
    EXPECT_EQ(at_threshold._landmark_array.size(), 38u);

    config_at("modules/body/min_confidence_threshold") = 7;
    BodyPosition idle(full_body(Kind::standing), NameSet{"walking_left"});
    EXPECT_EQ(idle.get_primitive("idle"), true);
    // One walking frame after two idle ones: idle decays but keeps a value.
    BodyPosition walking(full_body(Kind::walking_left), NameSet{"walking_left"});
    EXPECT_EQ(walking.get_primitive("walking_left"), false);  // 10 / 2.19
    EXPECT_EQ(walking.get_primitive("idle"), false);          // 11.9 / 2.19, still a value
    // These temporaries are made only for their effect on the smoother. With the frame before and
    // the one after, they make five walking frames in a row, enough to outweigh the two idle ones.
    for (int i = 0; i < 3; ++i) BodyPosition(full_body(Kind::walking_left), NameSet{"walking_left"});
    BodyPosition later(full_body(Kind::walking_left), NameSet{"walking_left"});
    EXPECT_EQ(later.get_primitive("walking_left"), true);
    EXPECT_EQ(later.get_primitive("idle"), false);
}

// Only the classes in use and idle take part in the vote. With an empty set the walking samples
// are left out, so even a walking body has only idle to be matched with.
TEST_F(ExercisePrimitives, EmptySetStillClassifiesAgainstIdle) {
    BodyPosition position(full_body(Kind::walking_left), NameSet{});
    EXPECT_EQ(position.get_primitives_names(), NameSet{"idle"});
    EXPECT_EQ(position.get_primitive("idle"), true);
    EXPECT_EQ(position.get_primitive("arm_left"), std::nullopt);
}

using BodyGestureTest = BodyTest;

// The predicate ignores the position, so all twelve updates count. A null bound keeps all 12
// frames, a bound of 5 keeps 5. The bound is read for each new gesture, which is why it can change
// inside the loop.
TEST_F(BodyGestureTest, PrintsItsLineAndTakesTheQueueBound) {
    auto tracker = std::make_shared<PositionTracker>("body", position_class<BodyPosition>());
    const auto held = [](const PositionPtr&) { return true; };
    for (const auto& [bound, kept] : {std::pair<Value, long long>{nullptr, 12}, {5, 5}}) {
        config_at("modules/body/gestures_max_pos_queue") = bound;
        ::testing::internal::CaptureStdout();
        BodyGesture gesture("up_extremity", held, tracker);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "gesture type:  up_extremity\n");
        for (int i = 0; i < 12; ++i) gesture.update();
        EXPECT_EQ(gesture.get_frames_stored(), kept);
    }
    // The line is printed before the bound is read, so it appears even for a gesture that then
    // fails to be made.
    Config::instance().get_editor().get_data("modules/body").erase("gestures_max_pos_queue");
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(BodyGesture("late", held, tracker), KeyError);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "gesture type:  late\n");
}

// The value 2.0 is refused although it is whole, because the bound has to be stored as an integer.
// The dump in the message keeps the value as written, so 2.0 is not reported as 2.
TEST_F(BodyGestureTest, UnusableQueueBoundIsRefusedWhenTheModuleLoads) {
    for (const Value& bound : {Value(0), Value(-2), Value(2.0)}) {
        config_at("modules/body/gestures_max_pos_queue") = bound;
        try {
            load_body_module();
            FAIL() << bound.dump() << " loaded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "config.json: modules/body/gestures_max_pos_queue must be null or a whole "
                                             "number from 1 to 2147483647, not " + bound.dump());
        }
    }
}

using body_fixtures::ScriptedBody;

using BodyModuleTest = BodyTest;

TEST_F(BodyModuleTest, KindIsRegisteredAndSharesOneClassifierAcrossModules) {
    ASSERT_EQ(module_kinds().count("body"), 1u);
    EXPECT_EQ(module_kinds().at("body"), &BodyModule::kind());
    clear_samples();
    ScriptedBody script({});
    ::testing::internal::CaptureStdout();
    ModulePtr first = BodyModule::kind()();
    auto classifier = BodyPosition::pose_classification;
    auto smoother = BodyPosition::filtered_pose_classification;
    ModulePtr second = BodyModule::kind()();
    BodyModule::kind().pre_initialize();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The text has to be found before its first and last positions are compared: if it were
    // absent, both searches would return npos and the comparison would pass without any loading.
    ASSERT_NE(out.find("Pose Classes for no_equipment"), std::string::npos);
    EXPECT_EQ(out.find("Pose Classes for no_equipment"), out.rfind("Pose Classes for no_equipment"));
    EXPECT_TRUE(classifier && smoother);
    EXPECT_EQ(BodyPosition::pose_classification, classifier);
    EXPECT_EQ(BodyPosition::filtered_pose_classification, smoother);
    EXPECT_EQ(first->get_position_trackers().size(), 1u);
    EXPECT_TRUE(first->get_position_trackers().contains("body"));
    EXPECT_FALSE(first->is_active());
}

// The whole output is compared, so the second init_modules and the module made after it must print
// nothing. Both modes are loaded, not just the configured one, and empty folders are accepted as
// zero samples.
TEST_F(BodyModuleTest, FacadeInitModulesLoadsTheSamplesOnce) {
    clear_samples();
    ScriptedBody script({});
    ::testing::internal::CaptureStdout();
    VelquinAPI::init_modules({"body"});
    VelquinAPI::init_modules({"body"});
    ModulePtr module = BodyModule::kind()();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Pose Classes for no_equipment mode: []\n"
              "Number of samples for no_equipment mode: 0\n"
              "Pose Classes for equipment mode: []\n"
              "Number of samples for equipment mode: 0\n");
}

// The folder of the mode not in use is required too. The kind counts as initialised only after
// loading succeeds, so a later attempt, once the folder exists, starts again instead of keeping a
// half-loaded state.
TEST_F(BodyModuleTest, FailedPreInitialisationIsTriedAgain) {
    clear_samples();
    fs::remove_all(samples_dir() / "equipment");
    ScriptedBody script({});
    EXPECT_THROW(BodyModule::kind()(), FileNotFoundError);
    EXPECT_FALSE(BodyModule::kind()._pre_initialized());
    fs::create_directories(samples_dir() / "equipment");
    EXPECT_NO_THROW(BodyModule::kind()());
    EXPECT_TRUE(BodyModule::kind()._pre_initialized());
}

TEST_F(BodyModuleTest, TargetReachedStartsAGesture) {
    clear_samples();
    PoseArray pixels = standing();
    // Point 16 is the tracker's right wrist, which the detector records as left_wrist_extremity,
    // the point the arm_left trigger looks at.
    pixels[16] = {80.0F, 240.0F, 0.0F};  // the user's left wrist on the arm_left target
    ScriptedBody script({pose_result(pixels), std::nullopt, pose_result(pixels)});
    ModulePtr module = BodyModule::kind()();
    module->add_gesture("arm_left_extremity", PrimitiveSet{Primitive("arm_left", true)});
    ::testing::internal::CaptureStdout();
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    RawData first;
    GestureSet started = module->update_and_get_activated_gestures(first, frame);
    RawData empty, again;
    // The empty frame ends the gesture. The third frame therefore starts a new one, and the line
    // is printed twice; had the first gesture lived on, it would be printed once.
    EXPECT_TRUE(module->update_and_get_activated_gestures(empty, frame).empty());
    EXPECT_EQ(module->update_and_get_activated_gestures(again, frame).size(), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "gesture type:  arm_left_extremity\ngesture type:  arm_left_extremity\n");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ((*started.begin())->get_name(), "arm_left_extremity");
    EXPECT_EQ((*started.begin())->get_bodypart_name(), "body");
    EXPECT_FALSE(empty.get_data("body"));
}

TEST_F(BodyModuleTest, ShippedBodyGesturesRunInTheModel) {
    clear_samples();
    PoseArray pixels = standing();
    pixels[0] = {320.0F, 60.0F, 0.0F};  // the nose on the "up" target
    // The scripted detector must be in place before the loader runs, because the module takes its
    // detector when it is made.
    ScriptedBody script({pose_result(pixels), pose_result(pixels), std::nullopt});
    Model model;
    GestureLoader loader;
    loader.add_gestures_to_model(model, {"up_extremity", "walking_left_state"});
    ASSERT_TRUE(model.get_module_names().contains("body"));
    EXPECT_NE(std::dynamic_pointer_cast<BodyModule>(model.modules().at("body")), nullptr);
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    ::testing::internal::CaptureStdout();
    model.process_frame(frame);
    ASSERT_EQ(model.active_gestures().size(), 1u);
    EXPECT_EQ((*model.active_gestures().begin())->get_name(), "up_extremity");
    // The second frame continues the gesture already active, which is why its held count reaches 2
    // and its line is printed once. The third frame has no one in it and ends the gesture.
    model.process_frame(frame);
    EXPECT_EQ((*model.active_gestures().begin())->get_frames_held(), 2);
    model.process_frame(frame);
    EXPECT_TRUE(model.active_gestures().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "gesture type:  up_extremity\n");
}

}  // namespace
}  // namespace velquin
