/*
 * Checks the hand module from its kind up to gestures becoming active in the model. Most tests run
 * a module whose detector plays scripted hands, so landmarks, positions, primitives and gestures
 * are real while the tracker is not. Others build gestures directly to test the queue bound taken
 * from the configuration, or run the real tracker on a photograph. The configuration is shared by
 * the process and reset before each test, and a test changes it before it creates the gestures
 * that read it.
 */
#include "hand_module/hand_module.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "core/errors.hpp"
#include "core/model.hpp"
#include "hand_module/hand_fixtures.hpp"
#include "vision/test_paths.hpp"

namespace velquin {
namespace {

using namespace hand_fixtures;

class HandModuleTest : public ::testing::Test {
protected:
    void SetUp() override { use_test_config(); }
};

// The hand kind with its detector on a scripted tracker.
struct ScriptedHandKind {
    // Derives from the hand kind and replaces the landmark detector alone, so the positions,
    // gestures and tracker names still come from the base. The frames are captured by value at
    // both levels because the factories run after this constructor has returned, and each tracker
    // needs its own script.
    explicit ScriptedHandKind(std::vector<std::vector<HandResult>> frames)
        : kind("ScriptedHandModule", &HandModule::kind()) {
        kind.own_landmark_detector_class = [frames]() -> std::unique_ptr<LandmarkDetector> {
            return std::make_unique<HandLandmarkDetector>([frames](const HandTrackerOptions&) {
                return std::make_unique<ScriptedHandTracker>(frames);
            });
        };
    }
    ModuleKind kind;
};

TEST_F(HandModuleTest, KindFixesPositionGestureDetectorAndTrackers) {
    ModuleKind& hand = HandModule::kind();
    EXPECT_EQ(hand.base, &Module::kind());
    EXPECT_EQ(hand._tracker_names(), (NameSet{"Left", "Right"}));
    // The factories return base pointers, so the casts are what proves that the hand's own classes
    // are made.
    EXPECT_NE(dynamic_cast<HandPosition*>(hand._position_class()(nullptr, std::nullopt).get()), nullptr);
    auto tracker = std::make_shared<PositionTracker>("Left", hand._position_class());
    const GesturePtr gesture = hand._gesture_class()("g", [](const PositionPtr&) { return true; }, tracker);
    EXPECT_NE(dynamic_cast<HandGesture*>(gesture.get()), nullptr);
    // The gesture takes its body part name from the tracker it is given.
    EXPECT_EQ(gesture->get_bodypart_name(), "Left");
    hand.calibrate();
    hand.pre_initialize();
    EXPECT_TRUE(hand._pre_initialized());
}

TEST_F(HandModuleTest, PinchBecomesAnActiveHandGestureInTheModel) {
    Hand pinch = open_hand();
    // The thumb tip is at (0.25, 0.5), so the index tip is now 0.03125 away from it. In the open
    // hand the distance is 0.3125.
    pinch.at(INDEX_TIP, 0.28125F, 0.5F);
    ScriptedHandKind scripted({{open_hand().result("Right")},
                               {pinch.result("Right")},
                               {pinch.result("Right")},
                               {pinch.result("Right")},
                               {open_hand().result("Right")}});
    // A gesture reads its bound when it is constructed, so this has to come before the frame that
    // activates one.
    set_hand_config("gestures_max_pos_queue", 2);

    Model model;
    ModulePtr module = scripted.kind();
    ASSERT_EQ(module->get_position_trackers().size(), 2U);
    model.add_module("hand", module);
    model.add_gesture("hand", "index_pinch", PrimitiveSet{Primitive("index_pinched", true)});
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(0, 0, 0));

    // Frame 1 shows the open hand, so there is nothing to activate. The pinch starts on frame 2.
    model.process_frame(frame);
    EXPECT_TRUE(model.active_gestures().empty());

    const RawData raw_data = model.process_frame(frame);
    EXPECT_EQ(raw_data.get_bodyparts(), std::vector<std::string>{"Right"});
    ASSERT_EQ(model.active_gestures().size(), 1U);
    const GesturePtr gesture = *model.active_gestures().begin();
    EXPECT_NE(dynamic_cast<HandGesture*>(gesture.get()), nullptr);
    EXPECT_EQ(gesture->get_name(), "index_pinch");
    EXPECT_EQ(gesture->get_bodypart_name(), "Right");
    auto* position = dynamic_cast<HandPosition*>(gesture->get_last_position().get());
    ASSERT_NE(position, nullptr);
    // The position reports just the primitive that the added gesture uses.
    EXPECT_EQ(position->get_primitives_names(), NameSet{"index_pinched"});

    // Frames 3 and 4 go on with the pinch. The same gesture object must stay active, and although
    // the pinch has lasted three frames it keeps only two positions.
    model.process_frame(frame);
    model.process_frame(frame);
    EXPECT_EQ(model.active_gestures().count(gesture), 1U);
    EXPECT_EQ(gesture->get_frames_stored(), 2);  // the configured bound

    // Frame 5 opens the hand again, which ends the gesture at once.
    model.process_frame(frame);
    EXPECT_TRUE(model.active_gestures().empty());
}

// The positions of one frame share the module's set of used names, and each keeps the set of its
// own frame when a gesture is added after it.
TEST_F(HandModuleTest, APositionKeepsTheUsedNamesOfItsOwnFrame) {
    ScriptedHandKind scripted({{open_hand().result("Right")}, {open_hand().result("Right")}});
    ModulePtr module = scripted.kind();
    module->add_gesture("pinch", PrimitiveSet{Primitive("index_pinched", true)});
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(0, 0, 0));
    const auto position = [&](const char* hand) {
        return module->get_position_trackers().at(hand)->get_current_position();
    };
    RawData first;
    module->update_and_get_activated_gestures(first, frame);
    // Holding the pointer keeps this position alive after the tracker moves on to the next frame.
    const PositionPtr before = position("Right");
    // The addresses are compared, not the contents: both hands refer to one set. The left tracker
    // has a position too, although the frame shows only a right hand.
    EXPECT_EQ(&before->get_primitives_names(), &position("Left")->get_primitives_names());

    module->add_gesture("fist", PrimitiveSet{Primitive("hand_closed", true)});
    RawData second;
    module->update_and_get_activated_gestures(second, frame);
    // Adding fist must give later positions a new set. Were the shared one changed in place,
    // hand_closed would turn up here as well.
    EXPECT_EQ(before->get_primitives_names(), NameSet{"index_pinched"});
    EXPECT_EQ(position("Right")->get_primitives_names(), (NameSet{"hand_closed", "index_pinched"}));
    EXPECT_EQ(position("Left")->get_primitives_names(), (NameSet{"hand_closed", "index_pinched"}));
}

TEST_F(HandModuleTest, GestureQueueBoundIsReadForEveryGesture) {
    auto tracker = std::make_shared<PositionTracker>("Right", position_class<HandPosition>());
    const PositionChecker always = [](const PositionPtr&) { return true; };
    // Only the number of stored frames matters in this test, so the tracker is updated without
    // landmarks.
    tracker->update(RawData{});

    // null means no bound, so all seven updates are kept; with a bound of 3 the same seven leave
    // three.
    set_hand_config("gestures_max_pos_queue", nullptr);
    HandGesture unbounded("g", always, tracker);
    for (int i = 0; i < 7; ++i) unbounded.update();
    EXPECT_EQ(unbounded.get_frames_stored(), 7);

    set_hand_config("gestures_max_pos_queue", 3);
    HandGesture bounded("g", always, tracker);
    for (int i = 0; i < 7; ++i) bounded.update();
    EXPECT_EQ(bounded.get_frames_stored(), 3);

    set_hand_config("gestures_max_pos_queue", 0);
    // Zero is refused when the gesture is constructed. A missing key is an error of its own and is
    // not taken as null.
    EXPECT_THROW(HandGesture("g", always, tracker), ValueError);
    Config::instance().get_editor().get_data("modules/hand").erase("gestures_max_pos_queue");
    EXPECT_THROW(HandGesture("g", always, tracker), KeyError);
}

// A bound that no gesture could use stops the loading, not the user's first pinch.
TEST_F(HandModuleTest, UnusableQueueBoundIsRefusedWhenTheModuleLoads) {
    // The default bound of 5 loads without error, so the refusal below is due to the 0. It also
    // shows that the module may be loaded more than once.
    load_hand_module();
    set_hand_config("gestures_max_pos_queue", 0);
    try {
        load_hand_module();
        // FAIL returns from the test and throws nothing, so the handler below does not catch it.
        FAIL() << "a bound of 0 loaded";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "config.json: modules/hand/gestures_max_pos_queue must be null or a whole number "
                               "from 1 to 2147483647, not 0");
    }
}

// The real tracker on a photograph. The photo is of the scene as it is, while the camera hands
// the model mirrored frames; so it is mirrored here like a camera frame, after its transparent
// background is laid over white and it is turned from RGBA into the camera's BGR. The mirrored
// hand is the person's right hand.
TEST_F(HandModuleTest, ThumbsUpPhotoGivesThumbStretchedOtherFingersFolded) {
    namespace fs = std::filesystem;
    const fs::path photo = velquin::testing::fixtures_dir() / "hands" / "thumbs-up.png";
    if (!fs::is_regular_file(photo)) GTEST_SKIP() << "photo not found: " << photo;
    for (const auto& file : hand_model_files(1)) {
        if (!fs::is_regular_file(hand_models_dir() / file)) {
            GTEST_SKIP() << "hand model not found: " << hand_models_dir() / file
                         << " (setup/fetch-assets.sh fetches it)";
        }
    }
    // IMREAD_UNCHANGED keeps the alpha channel, which the blend needs. OpenCV delivers the
    // channels as BGRA, so the first three are already in the camera's order.
    const cv::Mat rgba = cv::imread(photo.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(rgba.type(), CV_8UC4);
    cv::Mat frame(rgba.size(), CV_8UC3);
    // forEach may run on several threads. This is sound here because a call writes only the output
    // pixel at its own row at[0] and column at[1].
    rgba.forEach<cv::Vec4b>([&](const cv::Vec4b& px, const int* at) {
        const int alpha = px[3];
        cv::Vec3b& out = frame.at<cv::Vec3b>(at[0], at[1]);
        // Blends with white in whole numbers, and the 127 rounds to the nearest value. Alpha 0
        // gives (65025 + 127) / 255 = 255, and alpha 255 gives back the colour itself.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uchar>((px[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    });
    // Flip code 1 swaps left and right, which makes the photo a mirrored frame.
    cv::flip(frame, frame, 1);

    ModulePtr module;
    try {
        // A build without the real tracker throws here, and the test is then skipped, not failed.
        module = HandModule::kind()();
    } catch (const NotImplementedError& e) {
        GTEST_SKIP() << "the real hand tracker is not available: " << e.what();
    }
    ASSERT_NE(dynamic_cast<HandModule*>(module.get()), nullptr);
    // One table serves both as the gesture's requirements and as the checks on the position, so a
    // failure names the primitive that was wrong. The thumb is listed twice, as stretched and as
    // not folded, since these are separate primitives.
    const std::pair<const char*, bool> thumbs_up[] = {
        {"thumb_stretched", true}, {"thumb_folded", false}, {"index_folded", true},
        {"middle_folded", true},   {"ring_folded", true},   {"pinky_folded", true}};
    PrimitiveSet required;
    for (const auto& [name, state] : thumbs_up) required.insert(Primitive(name, state));
    module->add_gesture("thumbs_up", required);

    RawData raw_data;
    const GestureSet gestures = module->update_and_get_activated_gestures(raw_data, frame);
    EXPECT_EQ(raw_data.get_bodyparts(), std::vector<std::string>{"Right"});
    const PositionPtr position = module->get_position_trackers().at("Right")->get_current_position();
    ASSERT_NE(position, nullptr);
    for (const auto& [name, state] : thumbs_up) EXPECT_EQ(position->get_primitive(name), state) << name;
    // A single gesture is expected: the right hand meets the requirements, and the left tracker
    // adds none.
    ASSERT_EQ(gestures.size(), 1U);
    EXPECT_EQ((*gestures.begin())->get_name(), "thumbs_up");
}

}  // namespace
}  // namespace velquin
