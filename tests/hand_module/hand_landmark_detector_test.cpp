/*
 * Runs the hand landmark detector on scripted tracker results and checks what it records. The
 * results pass through the detector into a raw data object, which is then read back by hand label
 * and landmark name. Other tests look at the tracker's side: the image it is handed and the
 * options it is built with. The configuration is shared by the whole process, so it is put back to
 * its defaults before each test.
 */
#include "hand_module/hand_landmark_detector.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "hand_module/hand_fixtures.hpp"

namespace velquin {
namespace {

using namespace hand_fixtures;

class HandLandmarkDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { use_test_config(); }

    // A detector over a scripted tracker; the tracker stays reachable for its frames_seen.
    HandLandmarkDetector make(std::vector<std::vector<HandResult>> frames) {
        // The factory takes frames by reference and moves from it, which works because the
        // detector calls it once, while it is being constructed. tracker does not own its object
        // and is valid only as long as the returned detector lives.
        return HandLandmarkDetector([&](const HandTrackerOptions& options) {
            seen_options = options;
            auto t = std::make_unique<ScriptedHandTracker>(std::move(frames));
            tracker = t.get();
            return t;
        });
    }

    ScriptedHandTracker* tracker = nullptr;
    // Stays empty until the factory runs, so a test can tell that construction stopped before a
    // tracker was made.
    std::optional<HandTrackerOptions> seen_options;
    cv::Mat frame = cv::Mat(4, 6, CV_8UC3, cv::Scalar(255, 0, 0));  // blue, in BGR
};

// Every point distinct and no three on a line.
Vec3 point(int i) { return {i / 64.0, (i * 7 % 11) / 32.0, -(i * 5 % 13) / 128.0}; }

// The coordinates are small multiples of powers of two, so the cast to float loses nothing and the
// recorded doubles can be compared for equality.
Hand numbered_hand() {
    Hand h;
    for (int i = 0; i < HandResult::kNumLandmarks; ++i) {
        const Vec3 p = point(i);
        h.at(i, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    }
    return h;
}

// A missing landmark becomes a point that no test expects, so the comparison fails with a readable
// value and no null pointer is followed.
Vec3 vec(const Vec3* v) { return v ? *v : Vec3{-9, -9, -9}; }

TEST_F(HandLandmarkDetectorTest, RecordsSixteenPointsThenPalmCentreAndNormal) {
    auto detector = make({{numbered_hand().result("Right")}});
    RawData raw_data;
    detector.get_raw_data(raw_data, frame);

    ASSERT_EQ(raw_data.get_bodyparts(), std::vector<std::string>{"Right"});
    const LandmarkMapPtr map = raw_data.get_data("Right");
    // Tracker point numbers in the order the map must keep. Points 1, 6, 10, 14 and 18 are not
    // recorded, which leaves 16 of the 21.
    const std::vector<std::pair<int, std::string>> expected{
        {4, "thumb_tip"},    {8, "index_tip"},     {12, "middle_tip"},    {16, "ring_tip"},
        {20, "pinky_tip"},   {2, "thumb_base"},    {5, "index_base"},     {9, "middle_base"},
        {13, "ring_base"},   {17, "pinky_base"},   {0, "wrist"},          {3, "thumb_upperj"},
        {7, "index_upperj"}, {11, "middle_upperj"}, {15, "ring_upperj"}, {19, "pinky_upperj"}};
    ASSERT_EQ(map->size(), 18U);
    std::size_t i = 0;
    for (const auto& [name, coordinates] : *map) {
        if (i < expected.size()) {
            EXPECT_EQ(name, expected[i].second);
            EXPECT_EQ(coordinates, point(expected[i].first)) << name;
        }
        ++i;
    }
    // The two derived points come after the 16 recorded ones. The palm centre is halfway between
    // the wrist and the base of the middle finger.
    auto it = map->begin() + 16;
    EXPECT_EQ(it->first, "palm_center");
    const Vec3 wrist = point(0), middle_base = point(9);
    EXPECT_EQ(it->second, (Vec3{(wrist[0] + middle_base[0]) / 2, (wrist[1] + middle_base[1]) / 2,
                                (wrist[2] + middle_base[2]) / 2}));
    EXPECT_EQ((it + 1)->first, "palm_normal");
}

TEST_F(HandLandmarkDetectorTest, PalmNormalPointsAwayFromTheCameraForEitherPalm) {
    Hand right = open_hand();
    Hand left = open_hand();
    for (auto& p : left.p) p.x = 1.0F - p.x;  // the same hand mirrored: a left palm
    // The second frame holds the right hand's points under the left label and is used further
    // down.
    auto detector = make({{right.result("Right"), left.result("Left")}, {right.result("Left")}});

    RawData raw_data;
    detector.get_raw_data(raw_data, frame);
    EXPECT_EQ(raw_data.get_bodyparts(), (std::vector<std::string>{"Right", "Left"}));
    const Vec3 right_center = vec(raw_data.get_landmark("Right", "palm_center"));
    // palm_normal is stored as a point, the centre plus the cross product. From the centre,
    // pinky_base is (0.125, -0.125) and index_base is (-0.0625, -0.125), so z is 0.125 * -0.125 -
    // (-0.125 * -0.0625) = -0.0234375.
    EXPECT_EQ(right_center, (Vec3{0.5, 0.625, 0.0}));
    // (pinky_base - centre) x (index_base - centre) for the right hand.
    EXPECT_EQ(vec(raw_data.get_landmark("Right", "palm_normal")), (Vec3{0.5, 0.625, -0.0234375}));
    EXPECT_EQ(vec(raw_data.get_landmark("Left", "palm_normal")), (Vec3{0.5, 0.625, -0.0234375}));

    // The right hand's points under the left label: the normal turns round.
    RawData swapped;
    detector.get_raw_data(swapped, frame);
    EXPECT_EQ(vec(swapped.get_landmark("Left", "palm_normal")), (Vec3{0.5, 0.625, 0.0234375}));

    // Off the axes too: Left and Right normals of the same points are each other's negation.
    auto numbered = make({{numbered_hand().result("Left")}, {numbered_hand().result("Right")}});
    RawData as_left, as_right;
    numbered.get_raw_data(as_left, frame);
    numbered.get_raw_data(as_right, frame);
    // The centre does not depend on the label, so the one from the left result serves both
    // normals.
    const Vec3 c = vec(as_left.get_landmark("Left", "palm_center"));
    const Vec3 nl = vec(as_left.get_landmark("Left", "palm_normal"));
    const Vec3 nr = vec(as_right.get_landmark("Right", "palm_normal"));
    // The centre is subtracted first because the negation holds for the directions, not for the
    // stored points. The check after the loop rules out a zero normal, which would be its own
    // negation.
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(nl[k] - c[k], -(nr[k] - c[k])) << k;
    EXPECT_NE(nl, c);
}

TEST_F(HandLandmarkDetectorTest, SecondHandWithTheSameLabelReplacesTheFirst) {
    Hand second = numbered_hand();
    auto detector = make({{open_hand().result("Left"), second.result("Left")}});
    RawData raw_data;
    detector.get_raw_data(raw_data, frame);
    ASSERT_EQ(raw_data.get_bodyparts(), std::vector<std::string>{"Left"});
    // 18 entries, not 36: the second hand takes the place of the first and is not appended to it.
    EXPECT_EQ(raw_data.get_data("Left")->size(), 18U);

    // The second hand detected alone gives the reference, so a value left over from the first hand
    // would show as a difference.
    auto alone = make({{second.result("Left")}});
    RawData expected;
    alone.get_raw_data(expected, frame);
    const LandmarkMapPtr got = raw_data.get_data("Left");
    for (const auto& [name, coordinates] : *expected.get_data("Left")) {
        EXPECT_EQ(*got->find(name), coordinates) << name;
    }
}

TEST_F(HandLandmarkDetectorTest, HandsRgbToTheTrackerAndLeavesTheFrame) {
    auto detector = make({{}});
    const cv::Mat before = frame.clone();
    RawData raw_data;
    detector.get_raw_data(raw_data, frame);
    EXPECT_TRUE(raw_data.get_bodyparts().empty());
    // The largest difference over all pixels is zero, so the colour conversion did not write into
    // the caller's frame.
    EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0);
    ASSERT_EQ(tracker->frames_seen.size(), 1U);
    // The blue pixel, (255, 0, 0) in BGR, arrives as (0, 0, 255) in RGB.
    EXPECT_EQ(tracker->frames_seen[0].at<cv::Vec3b>(0, 0), (cv::Vec3b{0, 0, 255}));
}

TEST_F(HandLandmarkDetectorTest, TrackerOptionsComeFromTheConfiguration) {
    set_hand_config("min_detection_confidence", 0.25);
    set_hand_config("min_tracking_confidence", 0.75);
    set_hand_config("max_num_hands", 1);
    make({});
    ASSERT_TRUE(seen_options);
    EXPECT_FLOAT_EQ(seen_options->min_detection_confidence, 0.25F);
    EXPECT_FLOAT_EQ(seen_options->min_tracking_confidence, 0.75F);
    EXPECT_EQ(seen_options->max_num_hands, 1);
    EXPECT_FALSE(seen_options->static_image_mode);
    EXPECT_EQ(seen_options->model_complexity, 1);

    for (const char* key : {"min_detection_confidence", "min_tracking_confidence", "max_num_hands"}) {
        SCOPED_TRACE(key);
        // Brings back the key erased in the previous round, so that exactly one is missing each
        // time.
        use_test_config();
        Config::instance().get_editor().get_data("modules/hand").erase(key);
        seen_options.reset();
        EXPECT_THROW(make({}), KeyError);
        // The missing key is noticed before the factory is called, so no tracker is made from
        // incomplete options.
        EXPECT_FALSE(seen_options);
    }
    use_test_config();
    set_hand_config("max_num_hands", "two");
    EXPECT_THROW(make({}), TypeError);
}

}  // namespace
}  // namespace velquin
