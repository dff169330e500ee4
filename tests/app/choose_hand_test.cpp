/*
 * Runs the dialog that picks the dominant hand from an index fingertip held in one of two
 * on-screen circles, with scripted frames, scripted hands and a window that only counts. Some
 * tests pass one set of hands straight to set_dom_hand and look at domHand and the drawn pixels.
 * Others call run and then read back what it left in config.json and mode_controller.json. Each
 * test makes its AppDataDir before the dialog, because that restores the shipped files and points
 * the data path at the copy the dialog will change.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/app_fixtures.hpp"
#include "choose_hand.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "vision/scripted_trackers.hpp"

using namespace velquin;
using velquin::testing::AppDataDir;
using velquin::testing::FakeWindow;

namespace {

// Landmarks are stored as fractions of a 640x480 frame, so pixel (320, 400) becomes (0.5, 0.833).
// Values outside the frame are not clamped: x = -6.4 gives -0.01.
HandResult hand_with_index_tip(double px, double py, const char* label = "Right") {
    HandResult hand;
    hand.label = label;
    hand.landmarks[8] = {static_cast<float>(px / 640.0), static_cast<float>(py / 480.0), 0.0F};
    return hand;
}

// Holds a dialog together with handles to its tracker and window, so a test can inspect both after
// run. Each entry of frames is the list of hands for one camera frame. A negative frame_count
// supplies as many camera frames as there are entries; a larger count leaves spare frames, which
// shows whether the dialog stops by itself.
struct Dialog {
    explicit Dialog(std::vector<std::vector<HandResult>> frames, int frame_count = -1) {
        auto source = std::make_unique<ScriptedFrameSource>();
        const int n = frame_count < 0 ? static_cast<int>(frames.size()) : frame_count;
        for (int i = 0; i < n; ++i) {
            // Background (i, 0, 0) in BGR, with a red stripe at the camera's left edge.
            cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(i, 0, 0));
            frame.colRange(0, 10).setTo(cv::Scalar(0, 0, 255));
            source->push_frame(frame);
        }
        source->end();
        auto tracker = std::make_unique<ScriptedHandTracker>(std::move(frames));
        // The raw pointer has to be taken before the move below, which empties the local
        // unique_ptr. It does not own the tracker and is only good while the dialog keeps it
        // alive.
        this->tracker = tracker.get();
        window = std::make_shared<FakeWindow>();
        dialog = std::make_unique<ChooseHand>(std::move(source), std::move(tracker), window);
    }
    ScriptedHandTracker* tracker;
    std::shared_ptr<FakeWindow> window;
    std::unique_ptr<ChooseHand> dialog;
};

}  // namespace

TEST(ChooseHandTest, CircleBoundaryAndOrder) {
    AppDataDir data;
    // (fingertip pixel, chosen hand or "" for none)
    struct Case {
        double x, y;
        const char* chosen;
    } cases[] = {
        {175, 220, ""},       // exactly 35 px from the left centre: not inside
        {174, 220, "Left"},   // 34 px
        {500, 187.5, "Right"},  // 33 px above the right centre
        {320, 220, ""},       // between both
        {-6.4, 220, ""},      // off the frame: neither circle is tested
    };
    for (const auto& c : cases) {
        // A new dialog for each case keeps a choice made in one from carrying over to the next.
        // The script goes unused, since run is not called.
        Dialog d({{hand_with_index_tip(c.x, c.y)}});
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
        d.dialog->set_dom_hand({hand_with_index_tip(c.x, c.y)}, frame);
        EXPECT_EQ(d.dialog->domHand.value_or(""), c.chosen) << c.x << "," << c.y;
        if (c.x < 0) {
            // at takes row then column, so this is the left circle's centre, x 140 and y 220.
            EXPECT_EQ(frame.at<cv::Vec3b>(220, 140), cv::Vec3b(0, 0, 0)) << "no circle off frame";
        }
    }
}

TEST(ChooseHandTest, FarHandDrawsBothCirclesInRed) {
    AppDataDir data;
    Dialog d({});
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    d.dialog->set_dom_hand({hand_with_index_tip(320, 400)}, frame);
    // Frames given to set_dom_hand are in BGR order, so red is (0, 0, 255). Testing the centre
    // pixels means the circles must be filled, not just outlined.
    EXPECT_EQ(frame.at<cv::Vec3b>(220, 140), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(frame.at<cv::Vec3b>(220, 500), cv::Vec3b(0, 0, 255));
    EXPECT_FALSE(d.dialog->domHand);
}

TEST(ChooseHandTest, OnlyTheFirstHandCounts) {
    AppDataDir data;
    Dialog d({});
    cv::Mat frame(480, 640, CV_8UC3);
    // The second hand sits right on the left circle's centre and would choose "Left" if it were
    // looked at.
    d.dialog->set_dom_hand({hand_with_index_tip(320, 400, "Left"), hand_with_index_tip(140, 220, "Right")}, frame);
    EXPECT_FALSE(d.dialog->domHand);
    // The hand labelled "Left" is in the right circle and the result is "Right": position decides,
    // not the tracker's label.
    d.dialog->set_dom_hand({hand_with_index_tip(500, 220, "Left"), hand_with_index_tip(320, 400)}, frame);
    EXPECT_EQ(d.dialog->domHand.value_or(""), "Right");
}

TEST(ChooseHandTest, RightChoiceWritesAndSavesExactValues) {
    AppDataDir data;
    // Five camera frames but three script entries: no hand, a hand outside both circles, then one
    // on the right centre. The choice on the third must end the run with two frames unread.
    Dialog d({{}, {hand_with_index_tip(320, 400)}, {hand_with_index_tip(500, 220)}}, 5);
    d.dialog->run();
    EXPECT_EQ(d.dialog->domHand.value_or(""), "Right");
    // The choice frame is not shown; the two before it are.
    EXPECT_EQ(d.window->shown, 2);
    EXPECT_TRUE(d.window->destroyed);
    // Frames reach the tracker mirrored (the stripe at the right) and in RGB order.
    ASSERT_EQ(d.tracker->frames_seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const cv::Mat& seen = d.tracker->frames_seen[static_cast<std::size_t>(i)];
        // The stripe covers columns 0 to 9, so mirroring moves it to 630 to 639. Its BGR (0, 0,
        // 255) reads (255, 0, 0) in RGB, and the background's blue value i, now last, also proves
        // the frames came in order.
        EXPECT_EQ(seen.at<cv::Vec3b>(240, 635), cv::Vec3b(255, 0, 0)) << "frame " << i;
        EXPECT_EQ(seen.at<cv::Vec3b>(240, 5), cv::Vec3b(0, 0, static_cast<uchar>(i))) << "frame " << i;
    }

    const Value config = Value::parse(data.read("config.json"));
    EXPECT_EQ(config["modules"]["hand"]["dom_hand"], "Right");
    const Value& triggers = config["body_gestures"]["extremity_triggers"];
    // The walking targets belong to the wrist of the hand that was not chosen, and lie around x
    // 150 here. After a choice of "Left" they move across, with left_walking at x 380 instead of
    // 80.
    EXPECT_EQ(triggers["left_walking"]["coordinates"], Value::parse("[80,200]"));
    EXPECT_EQ(triggers["right_walking"]["coordinates"], Value::parse("[230,200]"));
    EXPECT_EQ(triggers["up_walking"]["coordinates"], Value::parse("[150,130]"));
    EXPECT_EQ(triggers["down_walking"]["coordinates"], Value::parse("[150,280]"));
    for (const char* t : {"left_walking", "right_walking", "up_walking", "down_walking"})
        EXPECT_EQ(triggers[t]["landmark"], "left_wrist_extremity") << t;
    // The shared copy holds the choice too.
    EXPECT_EQ(Config::instance().get_data("modules/hand/dom_hand"), "Right");

    const Value modes = Value::parse(data.read("mode_controller.json"));
    const Value& list = modes["modes"]["gaming_extremity_walking"];
    // The events are compared by position, so reordering walking_mode_events breaks these checks
    // even if the same events remain.
    ASSERT_EQ(list.size(), 37u);
    EXPECT_EQ(list[0], "gaming_extremity_walking_event");
    EXPECT_EQ(list[1], "palm_height_change_aoi_resize_right_hand");
    EXPECT_EQ(list[3], "double_index_pinch_zoom");
    EXPECT_EQ(list[9], "index_middle_scroll_right_hand");
    EXPECT_EQ(list[10], "speech_close");
    EXPECT_EQ(list[36], "speech_stop_transcribe");
}

TEST(ChooseHandTest, LeftChoiceUsesTheRightWrist) {
    AppDataDir data;
    Dialog d({{hand_with_index_tip(140, 220)}});
    d.dialog->run();
    const Value config = Value::parse(data.read("config.json"));
    EXPECT_EQ(config["modules"]["hand"]["dom_hand"], "Left");
    EXPECT_EQ(config["body_gestures"]["extremity_triggers"]["left_walking"]["coordinates"],
              Value::parse("[380,200]"));
    EXPECT_EQ(config["body_gestures"]["extremity_triggers"]["down_walking"]["landmark"],
              "right_wrist_extremity");
    const Value modes = Value::parse(data.read("mode_controller.json"));
    EXPECT_EQ(modes["modes"]["gaming_extremity_walking"][4], "palm_center_move_mouse_left_hand");
}

TEST(ChooseHandTest, ClosingWithoutAChoiceWritesNothing) {
    AppDataDir data;
    // Whole texts are compared, so even a rewrite with equal values but other formatting would
    // fail. It also relies on the shipped hand and walking list agreeing, as run mends a mismatch
    // even without a choice.
    const std::string config_before = data.read("config.json");
    const std::string modes_before = data.read("mode_controller.json");
    // The third entry would choose "Left"; the window counts as closed after two shows, so it must
    // not take effect.
    Dialog d({{hand_with_index_tip(320, 400)}, {hand_with_index_tip(320, 400)}, {hand_with_index_tip(140, 220)}});
    d.window->close_after_shows = 2;
    d.window->keys = {27, 27};  // Esc does nothing here
    d.dialog->run();
    EXPECT_FALSE(d.dialog->domHand);
    EXPECT_EQ(d.window->shown, 2);
    EXPECT_EQ(data.read("config.json"), config_before);
    EXPECT_EQ(data.read("mode_controller.json"), modes_before);
}

TEST(ChooseHandTest, NoCameraEndsAtOnce) {
    AppDataDir data;
    auto window = std::make_shared<FakeWindow>();
    ChooseHand dialog(std::make_unique<ScriptedFrameSource>(false), std::make_unique<ScriptedHandTracker>(), window);
    dialog.run();
    EXPECT_EQ(window->shown, 0);
    EXPECT_FALSE(dialog.domHand);
}

TEST(ChooseHandTest, AStopBetweenTheTwoSavesIsMendedAtTheNextStart) {
    AppDataDir data;
    // Replaces only the walking mode's event list and keeps the rest of the file, so a test can
    // set it against the hand in config.json.
    auto set_walking_mode = [&](const std::vector<std::string>& events) {
        Value modes = data.read_json("mode_controller.json");
        modes["modes"]["gaming_extremity_walking"] = events;
        data.write_json("mode_controller.json", modes);
    };
    // As a choice of "Left" stopped after config.json was saved, before mode_controller.json was.
    Value config = data.read_json("config.json");
    config["modules"]["hand"]["dom_hand"] = "Left";
    // Going through data also refreshes the shared configuration copy if it already exists;
    // writing the file directly would leave that copy with the old hand.
    data.write_json("config.json", config);
    set_walking_mode(ChooseHand::walking_mode_events("Right"));

    // The next start's dialog is closed without a choice.
    Dialog d({{hand_with_index_tip(320, 400)}});
    d.window->close_after_shows = 1;
    ::testing::internal::CaptureStdout();
    // Capture must start before run and be ended by GetCapturedStdout, as the message is printed
    // during the run.
    d.dialog->run();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "gaming_extremity_walking: events rewritten for the dominant hand Left\n");
    // Mending the list does not count as a choice, so domHand stays empty.
    EXPECT_FALSE(d.dialog->domHand);
    EXPECT_EQ(data.read_json("mode_controller.json")["modes"]["gaming_extremity_walking"],
              Value(ChooseHand::walking_mode_events("Left")));

    // Lists that agree, or that someone made by hand, are left as they are.
    for (const auto& events : {ChooseHand::walking_mode_events("Left"),
                               std::vector<std::string>{"gaming_extremity_walking_event", "speech_close"}}) {
        set_walking_mode(events);
        const std::string before = data.read("mode_controller.json");
        EXPECT_FALSE(ChooseHand::agree_walking_mode_with_dom_hand());
        EXPECT_EQ(data.read("mode_controller.json"), before);
    }
}
