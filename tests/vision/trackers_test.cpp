#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "vision/hand_tracker.hpp"
#include "vision/pose_tracker.hpp"
#include "vision/scripted_trackers.hpp"

namespace velquin {
namespace {

TEST(TrackerFactory, MissingModelFolderNamesTheFile) {
    const std::filesystem::path dir = "/nonexistent/models";
    try {
        create_hand_tracker(dir);
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.parts().back(), (dir / "palm_detection_full.tflite").string());
    }
    try {
        create_pose_tracker(dir, PoseTrackerOptions{.model_complexity = 2});
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.parts().back(), (dir / "pose_detection.tflite").string());
    }
}

TEST(TrackerFactory, BadComplexityIsAValueError) {
    EXPECT_THROW(create_hand_tracker("/nonexistent", HandTrackerOptions{.model_complexity = 2}), ValueError);
    EXPECT_THROW(create_pose_tracker("/nonexistent", PoseTrackerOptions{.model_complexity = 3}), ValueError);
}

TEST(ScriptedTrackers, ReplayOneEntryPerFrameThenNothing) {
    HandResult right;
    right.label = "Right";
    ScriptedHandTracker hands({{right}, {}});
    HandTracker& h = hands;
    const cv::Mat frame(4, 4, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(h.process(frame).at(0).label, "Right");
    EXPECT_TRUE(h.process(frame).empty());
    EXPECT_TRUE(h.process(frame).empty());
    EXPECT_EQ(hands.frames_seen.size(), 3U);

    ScriptedPoseTracker poses({PoseResult{}, std::nullopt});
    PoseTracker& p = poses;
    EXPECT_TRUE(p.process(frame).has_value());
    EXPECT_FALSE(p.process(frame).has_value());
    EXPECT_FALSE(p.process(frame).has_value());
}

}  // namespace
}  // namespace velquin
