/*
 * Runs the hand and pose trackers on photographs, turned or mirrored copies and blank frames, and
 * holds the landmarks against points stored as JSON beside the pictures. thumbs_up() and
 * standing() load the pictures as RGB, expected() loads the stored points, and errors() reduces
 * the two to a mean and a largest distance. The video tests feed one tracker several frames in a
 * row, so each expectation depends on the frames before it. There the detector run counts tell a
 * hand or pose followed from the last frame from one sought afresh. The factory and scripted tests
 * at the top need neither models nor pictures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.hpp"
#include "pinned.hpp"
#include "test_paths.hpp"
#include "vision/hand_tracker.hpp"
#include "vision/inference_threads.hpp"
#include "vision/pose_tracker.hpp"
#include "vision/scripted_trackers.hpp"
#include "vision/tracker_stats.hpp"

namespace velquin {
namespace {

using testing::fixtures_dir;
using testing::models_dir;

// Nothing exists in the folder, so this also fixes which file each factory reports: its detection
// model. The last part of the error must be the whole path, folder included.
TEST(TrackerFactory, MissingModelFolderNamesTheFile) {
    const std::filesystem::path dir = "/nonexistent/models";
    try {
        create_hand_tracker(dir);
        // Reached when the factory did not throw. FAIL() returns from the test, so the pose half
        // below does not run after a failure here.
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.parts().back(), (dir / "palm_detection_full.tflite").string());
    }
    try {
        // Complexity 2 is valid for the pose tracker (the next test has 3 refused), so the error
        // must come from the file and not from the option.
        create_pose_tracker(dir, PoseTrackerOptions{.model_complexity = 2});
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.parts().back(), (dir / "pose_detection.tflite").string());
    }
}

// The folder does not exist either, so getting ValueError and not FileNotFoundError shows that the
// options are checked before any file is looked for. The upper limits differ: 2 is already too
// much for hands, while the pose tracker refuses 3.
TEST(TrackerFactory, BadOptionsAreValueErrors) {
    EXPECT_THROW(create_hand_tracker("/nonexistent", HandTrackerOptions{.model_complexity = 2}), ValueError);
    EXPECT_THROW(create_hand_tracker("/nonexistent", HandTrackerOptions{.max_num_hands = 0}), ValueError);
    EXPECT_THROW(create_hand_tracker("/nonexistent", HandTrackerOptions{.min_detection_confidence = 1.5F}), ValueError);
    EXPECT_THROW(create_pose_tracker("/nonexistent", PoseTrackerOptions{.model_complexity = 3}), ValueError);
    EXPECT_THROW(create_pose_tracker("/nonexistent", PoseTrackerOptions{.min_tracking_confidence = -0.1F}), ValueError);
}

TEST(ScriptedTrackers, ReplayOneEntryPerFrameThenNothing) {
    HandResult right;
    right.label = "Right";
    // Two scripted frames: one with a hand, one without. The third call below runs past the end of
    // the script and must look like a frame without hands, not fail.
    ScriptedHandTracker hands({{right}, {}});
    HandTracker& h = hands;
    const cv::Mat frame(4, 4, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(h.process(frame).at(0).label, "Right");
    EXPECT_TRUE(h.process(frame).empty());
    EXPECT_TRUE(h.process(frame).empty());
    // The call made after the script ran out is recorded as well, hence 3 and not 2.
    EXPECT_EQ(hands.frames_seen.size(), 3U);

    // A default PoseResult still counts as a pose found; std::nullopt is the scripted way to say
    // that there was none.
    ScriptedPoseTracker poses({PoseResult{}, std::nullopt});
    PoseTracker& p = poses;
    EXPECT_TRUE(p.process(frame).has_value());
    EXPECT_FALSE(p.process(frame).has_value());
    EXPECT_FALSE(p.process(frame).has_value());
}

// thumbs-up.png composited over white, as RGB.
cv::Mat thumbs_up() {
    // IMREAD_UNCHANGED keeps the alpha channel. By default imread drops it, and the compositing
    // below would have no alpha to work with.
    const cv::Mat bgra = cv::imread((fixtures_dir() / "hands" / "thumbs-up.png").string(), cv::IMREAD_UNCHANGED);
    // An ASSERT cannot stand here, since it returns without a value and this function returns an
    // image. An unreadable file gives an empty Mat with one channel, which this check reports.
    EXPECT_EQ(bgra.channels(), 4);
    cv::Mat rgb(bgra.rows, bgra.cols, CV_8UC3);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x) {
            const auto p = bgra.at<cv::Vec4b>(y, x);
            const float a = p[3] / 255.0F;
            // The index 2 - c turns OpenCV's BGR order into RGB. A colour value of 100 with alpha
            // 51 has a = 0.2 and becomes 100 * 0.2 + 255 * 0.8 = 224; alpha 0 gives plain white
            // whatever colour is stored under it.
            for (int c = 0; c < 3; ++c)
                rgb.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(p[2 - c] * a + 255.0F * (1.0F - a));
        }
    return rgb;
}

cv::Mat standing() {
    cv::Mat rgb;
    // imread delivers BGR, so the channels are swapped to the RGB order thumbs_up() also returns.
    // If the file cannot be read, cvtColor throws on the empty image, and the test fails here
    // instead of going on with an empty frame.
    cv::cvtColor(cv::imread((fixtures_dir() / "pose" / "sitting.jpg").string()), rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

nlohmann::json expected(const std::string& file) {
    // A file that cannot be opened reads as empty input, on which parse throws, so a missing
    // fixture cannot pass for an empty list of points.
    return nlohmann::json::parse(std::ifstream(fixtures_dir() / file));
}

// Distances between found and expected landmarks, in the same fractions of the frame as the
// landmarks. worst is the index of the landmark that gave max, and stays -1 when there are no
// points or all of them match exactly.
struct Errors {
    double mean = 0.0;
    double max = 0.0;
    int worst = -1;
};

// Compares by index, so both sides must list the landmarks in the same order, and want needs at
// least as many entries as got, because indexing a const JSON array is not range checked. Two
// points that are off by (0.03, 0.04) and by nothing have distances 0.05 and 0: mean 0.025, max
// 0.05, worst 0.
template <typename Points>
Errors errors(const Points& got, const nlohmann::json& want) {
    Errors e;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double d = std::hypot(got[i].x - want[i][0].get<double>(), got[i].y - want[i][1].get<double>());
        // Dividing each term, not the sum, means that no division happens for an empty set, and
        // the mean stays 0.
        e.mean += d / static_cast<double>(got.size());
        // The comma keeps both assignments under the one condition, so worst and max cannot drift
        // apart. Of equal distances the first is kept.
        if (d > e.max) e.max = d, e.worst = static_cast<int>(i);
    }
    return e;
}

// For pictures that have nothing to do with one another: the turning test passes three different
// ones to a single tracker and must not have one steer the next.
const HandTrackerOptions kStillHand{.static_image_mode = true, .max_num_hands = 1, .min_detection_confidence = 0.3F,
                                    .min_tracking_confidence = 0.3F};

TEST(HandTracker, FindsTheLandmarksOfAPhotograph) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png", "hands/thumbs-up.expected.json"});
    auto tracker = create_hand_tracker(models_dir(), kStillHand);
    const auto hands = tracker->process(thumbs_up());
    // ASSERT and not EXPECT, because hands[0] is read below and would be out of bounds on an empty
    // result.
    ASSERT_EQ(hands.size(), 1U);
    const auto want = expected("hands/thumbs-up.expected.json")["landmarks_normalized_xyz"];
    const Errors e = errors(hands[0].landmarks, want);
    // Two limits, since the mean alone hides a stray point: among twenty landmarks, one that is
    // 0.1 off adds only 0.005 to the mean, but breaks the limit on max.
    EXPECT_LT(e.mean, 0.01);
    EXPECT_LE(e.max, 0.03) << "landmark " << e.worst;
    // Depth is checked on its own because errors() measures x and y only.
    for (std::size_t i = 0; i < hands[0].landmarks.size(); ++i)
        EXPECT_NEAR(hands[0].landmarks[i].z, want[i][2].get<double>(), 0.03) << "depth of landmark " << i;
    // The photograph is not mirrored: as a selfie image the hand reads as the other one.
    EXPECT_EQ(hands[0].label, "Left");
    EXPECT_GT(hands[0].handedness_score, 0.9F);
}

// The region turns with the hand: the photograph turned by quarter turns gives the same
// landmarks turned, and the same label (turning does not mirror).
TEST(HandTracker, FollowsAHandTurnedAnyWay) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png", "hands/thumbs-up.expected.json"});
    auto tracker = create_hand_tracker(models_dir(), kStillHand);
    const cv::Mat frame = thumbs_up();
    const auto want = expected("hands/thumbs-up.expected.json")["landmarks_normalized_xyz"];
    // A turn of the picture, with the functions that carry a point, given as fractions of the
    // frame, to its x and y in the turned picture.
    struct Turn {
        cv::RotateFlags code;
        double (*x)(double, double);
        double (*y)(double, double);
    };
    // The point (0.2, 0.7) goes to (0.3, 0.2) clockwise, to (0.8, 0.3) upside down and to (0.7,
    // 0.8) counterclockwise. Each pair of functions must match its rotate code, or a correct
    // result would be measured against the wrong place.
    const Turn turns[] = {
        {cv::ROTATE_90_CLOCKWISE, [](double, double y) { return 1 - y; }, [](double x, double) { return x; }},
        {cv::ROTATE_180, [](double x, double) { return 1 - x; }, [](double, double y) { return 1 - y; }},
        {cv::ROTATE_90_COUNTERCLOCKWISE, [](double, double y) { return y; }, [](double x, double) { return 1 - x; }},
    };
    for (const auto& turn : turns) {
        cv::Mat turned;
        cv::rotate(frame, turned, turn.code);
        const auto hands = tracker->process(turned);
        ASSERT_EQ(hands.size(), 1U) << "turn " << turn.code;
        nlohmann::json moved = nlohmann::json::array();
        for (const auto& p : want) {
            const double x = p[0].get<double>(), y = p[1].get<double>();
            // Two numbers in braces become the JSON array [x, y], the form errors() reads. Depth
            // is left out, as this test does not compare it.
            moved.push_back({turn.x(x, y), turn.y(x, y)});
        }
        const Errors e = errors(hands[0].landmarks, moved);
        EXPECT_LT(e.mean, 0.01) << "turn " << turn.code;
        EXPECT_LE(e.max, 0.03) << "turn " << turn.code << ", landmark " << e.worst;
        EXPECT_EQ(hands[0].label, "Left") << "turn " << turn.code;
    }
}

TEST(HandTracker, MirroredHandGetsTheOtherLabel) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(0));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png"});
    // The complexity must stay in step with the number given to hand_model_files above, or the
    // skip check asks for other files than the tracker needs.
    auto tracker = create_hand_tracker(models_dir(), {.static_image_mode = true, .model_complexity = 0});
    cv::Mat mirrored;
    // Flip code 1 swaps left and right. The same photograph unflipped reads as "Left" in the tests
    // above.
    cv::flip(thumbs_up(), mirrored, 1);
    const auto hands = tracker->process(mirrored);
    ASSERT_EQ(hands.size(), 1U);
    EXPECT_EQ(hands[0].label, "Right");
}

TEST(HandTracker, VideoModeKeepsTrackingAndLosesTheHandOnABlankFrame) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png", "hands/thumbs-up.expected.json"});
    // Room for one hand only: once it is tracked there is nothing left to search for, so the run
    // counts below stay exact. With room for a second, the detector would run again from time to
    // time.
    auto tracker = create_hand_tracker(models_dir(), {.max_num_hands = 1});
    const cv::Mat frame = thumbs_up();
    const cv::Mat blank(frame.size(), CV_8UC3, cv::Scalar::all(0));
    const auto want = expected("hands/thumbs-up.expected.json")["landmarks_normalized_xyz"];
    std::vector<HandResult> hands;
    for (int i = 0; i < 3; ++i) {  // the 2nd and 3rd frames run from the tracked region
        tracker->process(frame, hands);
        ASSERT_EQ(hands.size(), 1U) << "frame " << i;
        EXPECT_LE(errors(hands[0].landmarks, want).max, 0.03) << "frame " << i;
    }
    EXPECT_EQ(palm_detector_runs(*tracker), 1U);
    tracker->process(blank, hands);
    // hands still held the last frame's result when it was passed in, so this also shows that
    // process clears what it is given.
    EXPECT_TRUE(hands.empty());
    EXPECT_EQ(palm_detector_runs(*tracker), 1U);  // the tracked region was tried and the hand lost
    tracker->process(frame, hands);               // found again by the palm detector
    EXPECT_EQ(hands.size(), 1U);
    EXPECT_EQ(palm_detector_runs(*tracker), 2U);

    // A frame of another size: the tracked region means nothing there, so the hand is sought anew.
    cv::Mat half;
    cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    tracker->process(half, hands);
    ASSERT_EQ(hands.size(), 1U);
    EXPECT_EQ(palm_detector_runs(*tracker), 3U);
    // Landmarks are fractions of the frame, so the values stored for the full picture hold for the
    // half-size one too.
    EXPECT_LE(errors(hands[0].landmarks, want).max, 0.03);
}

TEST(HandTracker, WithRoomForASecondHandTheDetectorLooksOnlyEveryFewFrames) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png"});
    auto tracker = create_hand_tracker(models_dir(), {.max_num_hands = 2});
    const cv::Mat frame = thumbs_up();
    std::vector<HandResult> hands;
    // Frames 0 to 19, so a search due at frame 20 falls just outside the loop. The size check
    // inside it also makes sure that the search at frame 10 does not report the hand already
    // tracked a second time.
    for (int i = 0; i < 20; ++i) {
        tracker->process(frame, hands);
        ASSERT_EQ(hands.size(), 1U) << "frame " << i;
    }
    // Frame 0 finds the hand; then one search in every ten frames (frame 10).
    EXPECT_EQ(palm_detector_runs(*tracker), 2U);
}

// The photograph beside its mirror image: a "Left" and a "Right" hand.
cv::Mat two_hands() {
    cv::Mat one;
    cv::resize(thumbs_up(), one, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::Mat mirrored;
    cv::flip(one, mirrored, 1);
    cv::Mat both;
    // The mirror image goes on the left, which puts the "Right" hand in the left half of the
    // frame. The tests below rely on this order.
    cv::hconcat(mirrored, one, both);
    return both;
}

TEST(HandTracker, ReportsAtMostMaxNumHands) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png"});
    const cv::Mat frame = two_hands();
    auto two = create_hand_tracker(models_dir(), {.max_num_hands = 2});
    std::vector<HandResult> hands;
    for (int i = 0; i < 2; ++i) {
        two->process(frame, hands);
        ASSERT_EQ(hands.size(), 2U) << "frame " << i;
        std::vector<std::string> labels{hands[0].label, hands[1].label};
        // Sorted because the order in which the hands are reported is not part of this test.
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(labels, (std::vector<std::string>{"Left", "Right"}));
        for (const auto& h : hands) {  // each hand on its own half of the frame
            const bool left_half = h.landmarks[9].x < 0.5F;
            EXPECT_EQ(h.label, left_half ? "Right" : "Left");
        }
    }
    EXPECT_EQ(palm_detector_runs(*two), 1U);  // both tracked: no detection on the second frame

    auto one = create_hand_tracker(models_dir(), {.max_num_hands = 1});
    for (int i = 0; i < 2; ++i) {
        // The vector still holds two hands from the other tracker, so a size of 1 also shows that
        // they were replaced. Which of the two is kept is left open.
        one->process(frame, hands);
        EXPECT_EQ(hands.size(), 1U) << "frame " << i;
    }
}

// Two hands run side by side on two threads: the same hands, in the same order, as one after
// the other on one thread.
TEST(HandTracker, TwoHandsSideBySideAsOneAfterTheOther) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png"});
    // The test asserts two threads below, which a tracker cannot have on a single core.
    if (InferenceThreads::allowed_cores() < 2) GTEST_SKIP() << "needs two cores";
    const cv::Mat frame = two_hands();
    std::vector<std::vector<HandResult>> alone;
    {
        // The enclosing block destroys this tracker before the next one is made. Were it still
        // alive, the two would share the cores, and on a machine with two of them the second
        // tracker would be left with one thread.
        auto one = create_hand_tracker(models_dir(), {.max_num_hands = 2, .num_threads = 1});
        // emplace_back adds an empty vector and returns a reference to it, which process fills, so
        // alone[i] ends up with the hands of frame i.
        for (int i = 0; i < 3; ++i) one->process(frame, alone.emplace_back());  // found, then tracked
    }
    // The one tracker in the sharing: its two threads fit on two cores.
    auto beside = create_hand_tracker(models_dir(), {.max_num_hands = 2, .num_threads = 2});
    std::vector<HandResult> b;
    for (int i = 0; i < 3; ++i) {
        const std::vector<HandResult>& a = alone[static_cast<std::size_t>(i)];
        beside->process(frame, b);
        // Without this check a tracker that fell back to one thread would pass, and the comparison
        // would say nothing about running side by side.
        ASSERT_EQ(inference_threads(*beside), 2);
        ASSERT_EQ(a.size(), 2U) << "frame " << i;
        ASSERT_EQ(b.size(), a.size()) << "frame " << i;
        for (std::size_t h = 0; h < a.size(); ++h) {
            EXPECT_EQ(b[h].label, a[h].label) << "frame " << i << ", hand " << h;
            for (std::size_t l = 0; l < HandResult::kNumLandmarks; ++l) {
                // On a frame 1000 pixels wide, 1e-5 is a hundredth of a pixel: room for rounding,
                // not for a different result.
                EXPECT_NEAR(b[h].landmarks[l].x, a[h].landmarks[l].x, 1e-5) << "frame " << i << ", hand " << h;
                EXPECT_NEAR(b[h].landmarks[l].y, a[h].landmarks[l].y, 1e-5) << "frame " << i << ", hand " << h;
            }
        }
    }
}

// While one hand is tracked the search for another runs beside the frames; a hand that comes
// into view is found by it and joins a later frame, the tracked one staying all along.
TEST(HandTracker, ASecondHandComingIntoViewJoinsAfterTheSearch) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png"});
    const cv::Mat both = two_hands();
    cv::Mat left_only = both.clone();
    // The width is taken as the rest of the columns so that an odd width is covered too: of 641
    // columns, 320 to 640 are painted. White matches the background thumbs_up() puts behind the
    // hand. The clone above matters, since a region shares its pixels with its image and painting
    // would otherwise spoil both.
    left_only(cv::Rect(both.cols / 2, 0, both.cols - both.cols / 2, both.rows)).setTo(cv::Scalar::all(255));
    auto tracker = create_hand_tracker(models_dir(), {.max_num_hands = 2});
    std::vector<HandResult> hands;
    for (int i = 0; i < 3; ++i) {
        tracker->process(left_only, hands);
        ASSERT_EQ(hands.size(), 1U) << "frame " << i;
    }
    // The search yields to the frames' own work, which come as a camera paces them: on a busy
    // machine it may take a few frames.
    int frames = 0;
    // Gives up after 300 frames, at least 7.5 seconds of sleeping. frames counts the frames
    // already shown, so a hand that joins on the third leaves it at 3.
    for (; frames < 300 && hands.size() < 2; ++frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        tracker->process(both, hands);
        ASSERT_GE(hands.size(), 1U) << "frame " << frames;
    }
    ASSERT_EQ(hands.size(), 2U) << "not found in " << frames << " frames";
    // The search runs beside the frames, so its find can join a later frame at the earliest. A
    // count of 1 would mean that the second hand was reported on the very frame that first showed
    // it.
    EXPECT_GE(frames, 2) << "found before a search could have finished";
    std::vector<std::string> labels{hands[0].label, hands[1].label};
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Left", "Right"}));
    // One run found the first hand and at least one more the second. Further searches may have run
    // while waiting, so the exact number is not fixed.
    EXPECT_GE(palm_detector_runs(*tracker), 2U);
}

// Each tracker runs at most its share of the cores the process may use, and follows the share
// as trackers come and go.
TEST(Trackers, NeverRunMoreThreadsThanTheirShare) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(models_dir(), pose_model_files(1));
    if (InferenceThreads::allowed_cores() < 2) GTEST_SKIP() << "needs two cores";
    // The thread counts below rest on two cores being shared. Declared before the trackers, this
    // object outlives them.
    testing::Pinned two(2);
    const cv::Mat blank(480, 640, CV_8UC3, cv::Scalar::all(0));
    auto hands = create_hand_tracker(models_dir());
    hands->process(blank);
    EXPECT_GE(inference_threads(*hands), 1);
    EXPECT_LE(inference_threads(*hands), 2);
    {
        auto pose = create_pose_tracker(models_dir());
        EXPECT_EQ(inference_threads(*pose), 0);  // chosen at its first frame
        // The pose tracker has not seen a frame yet, but its existence alone halves the share: two
        // cores for two trackers leave one thread each. The hand tracker takes this up on its next
        // frame.
        hands->process(blank);
        EXPECT_EQ(inference_threads(*hands), 1);
        EXPECT_FALSE(pose->process(blank).has_value());
        EXPECT_EQ(inference_threads(*pose), 1);
        EXPECT_TRUE(hands->process(blank).empty());
    }
    hands->process(blank);
    // The pose tracker is gone, so the hand tracker may use both cores again, but is not required
    // to.
    EXPECT_LE(inference_threads(*hands), 2);
    // Holds as long as no other tracker is alive in the process. A test that kept one beyond its
    // own end would break this count.
    EXPECT_EQ(InferenceThreads::instance().trackers(), 1);
}

TEST(Trackers, BlankFramesHoldNothing) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(models_dir(), pose_model_files(1));
    auto hands = create_hand_tracker(models_dir());
    auto pose = create_pose_tracker(models_dir());
    for (const cv::Scalar& colour : {cv::Scalar::all(0), cv::Scalar::all(255)}) {
        const cv::Mat blank(480, 640, CV_8UC3, colour);
        EXPECT_TRUE(hands->process(blank).empty());
        EXPECT_FALSE(pose->process(blank).has_value());
    }
    // A single-channel image must be refused with an error, not treated like one more blank frame
    // in which nothing is found.
    const cv::Mat gray(480, 640, CV_8UC1, cv::Scalar(0));
    EXPECT_THROW(hands->process(gray), ValueError);
    EXPECT_THROW(pose->process(gray), ValueError);
}

TEST(PoseTracker, FindsTheLandmarksOfAPhotograph) {
    VELQUIN_SKIP_WITHOUT(models_dir(), pose_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"pose/sitting.jpg", "pose/sitting.expected.json"});
    auto tracker = create_pose_tracker(models_dir(), {.static_image_mode = true, .min_detection_confidence = 0.3F,
                                                      .min_tracking_confidence = 0.3F});
    const auto pose = tracker->process(standing());
    ASSERT_TRUE(pose.has_value());
    const Errors e = errors(pose->landmarks, expected("pose/sitting.expected.json")["poseLandmarkerFullResults"]);
    EXPECT_LT(e.mean, 0.015);
    EXPECT_LE(e.max, 0.05) << "landmark " << e.worst;
    // Both ends are allowed, since a very sure score can round to exactly 1.0F.
    for (const auto& l : pose->landmarks) {
        EXPECT_GE(l.visibility, 0.0F);
        EXPECT_LE(l.visibility, 1.0F);
    }
    EXPECT_GT(pose->landmarks[0].visibility, 0.9F);  // the nose is in plain view
}

TEST(PoseTracker, VideoModeTracksFromTheLandmarks) {
    VELQUIN_SKIP_WITHOUT(models_dir(), pose_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"pose/sitting.jpg", "pose/sitting.expected.json"});
    auto tracker = create_pose_tracker(models_dir());
    const cv::Mat frame = standing();
    const auto want = expected("pose/sitting.expected.json")["poseLandmarkerFullResults"];
    PoseResult pose;
    for (int i = 0; i < 3; ++i) {
        // This overload returns whether a pose was found, and pose is read only after that has
        // been asserted.
        ASSERT_TRUE(tracker->process(frame, pose)) << "frame " << i;
        EXPECT_LT(errors(pose.landmarks, want).mean, 0.015) << "frame " << i;
    }
    EXPECT_EQ(pose_detector_runs(*tracker), 1U);
    EXPECT_FALSE(tracker->process(cv::Mat(frame.size(), CV_8UC3, cv::Scalar::all(0)), pose));
    EXPECT_TRUE(tracker->process(frame, pose));
    // One run for the first frame and one for the return of the picture. Had the blank frame set
    // off a search of its own, the count would be 3.
    EXPECT_EQ(pose_detector_runs(*tracker), 2U);  // the blank frame lost the pose; the next one searched anew
}

// The hand and body modules run their trackers on threads of their own at the same time.
TEST(Trackers, RunSideBySideOnTwoThreads) {
    VELQUIN_SKIP_WITHOUT(models_dir(), hand_model_files(1));
    VELQUIN_SKIP_WITHOUT(models_dir(), pose_model_files(1));
    VELQUIN_SKIP_WITHOUT(fixtures_dir(), {"hands/thumbs-up.png", "pose/sitting.jpg"});
    const cv::Mat hand_frame = thumbs_up();
    const cv::Mat body_frame = standing();
    // Each run makes, uses and destroys its own tracker, so in the threaded part no tracker is
    // shared between threads.
    auto run_hands = [&](std::vector<HandResult>& out) {
        auto t = create_hand_tracker(models_dir(), {.max_num_hands = 1});
        for (int i = 0; i < 3; ++i) t->process(hand_frame, out);
    };
    auto run_pose = [&](PoseResult& out) {
        auto t = create_pose_tracker(models_dir());
        for (int i = 0; i < 3; ++i) t->process(body_frame, out);
    };
    std::vector<HandResult> hands_alone, hands_together;
    PoseResult pose_alone, pose_together;
    // The runs to compare with come first and one at a time; each tracker is gone before the next
    // is made.
    run_hands(hands_alone);
    run_pose(pose_alone);
    std::thread a([&] { run_hands(hands_together); });
    std::thread b([&] { run_pose(pose_together); });
    // Both threads write into locals of this test, so they must be joined before the results are
    // read. It also has to happen before any ASSERT, since returning with a thread still joinable
    // ends the whole program.
    a.join();
    b.join();
    ASSERT_EQ(hands_together.size(), 1U);
    ASSERT_EQ(hands_alone.size(), 1U);
    // EXPECT_FLOAT_EQ allows four units in the last place, about 2.4e-7 for values between 0.5 and
    // 1, so running beside another tracker must leave the results practically unchanged.
    for (std::size_t i = 0; i < HandResult::kNumLandmarks; ++i)
        EXPECT_FLOAT_EQ(hands_together[0].landmarks[i].x, hands_alone[0].landmarks[i].x) << i;
    for (std::size_t i = 0; i < PoseResult::kNumLandmarks; ++i)
        EXPECT_FLOAT_EQ(pose_together.landmarks[i].y, pose_alone.landmarks[i].y) << i;
}

}  // namespace
}  // namespace velquin
