// The extremity target calibration on a scripted camera, pose tracker and window, on a fake
// clock that the window's key waits move on.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include <opencv2/imgproc.hpp>

#include "body_fixtures.hpp"
#include "calibration_fixtures.hpp"
#include "body_module/body_module.hpp"
#include "core/errors.hpp"
#include "program.hpp"
#include "velquin_api.hpp"

namespace velquin {
namespace {

using namespace body_fixtures;
using namespace calibration_fixtures;

class Calibration : public ::testing::Test {
protected:
    void SetUp() override {
        use_test_config();
        Config::instance().get_editor().save();  // config.json as shipped
        window = std::make_shared<ClockedWindow>(clock);
    }
    void TearDown() override {
        BodyModule::calibration_factory = nullptr;
        use_test_config();
    }

    // A calibration on a fresh camera and tracker, whose logs start again.
    std::unique_ptr<ExtremityTriggerCalibration> make(Tracker::Script script) {
        camera = CameraLog{};
        calls = 0;
        return std::make_unique<ExtremityTriggerCalibration>(
            std::make_unique<calibration_fixtures::Camera>(camera), std::make_unique<Tracker>(std::move(script), calls), window, clock);
    }
    // Runs a calibration of these triggers; returns what it printed.
    std::string run(const std::vector<std::string>& triggers, Tracker::Script script) {
        auto calibration = make(std::move(script));
        calibration->set_selected_triggers(triggers);
        testing::internal::CaptureStdout();
        calibration->calibrate();
        return testing::internal::GetCapturedStdout();
    }
    static Tracker::Script always(Points p = {}) {
        return [p](int) { return std::optional<PoseResult>(pose_at(p)); };
    }
    // Where the user rests in the idle stage: the nose as in Points, both wrists hanging.
    static Points at_rest() {
        Points rest;
        rest.point15 = {300, 240};
        rest.point16 = {128, 240};
        return rest;
    }
    // At rest in the idle stage (detection 1), `moved` in every other.
    static Tracker::Script rested(Points moved = {}) {
        return [moved](int call) { return std::optional<PoseResult>(pose_at(call == 1 ? at_rest() : moved)); };
    }
    static Value saved(const std::string& path) {
        std::ifstream in(folder().dir / "config.json");
        Value doc = Value::parse(in);
        Value* v = &doc;
        std::size_t start = 0;
        while (start <= path.size()) {
            const auto slash = path.find('/', start);
            v = &(*v)[path.substr(start, slash - start)];
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return *v;
    }
    static Value shipped(const std::string& trigger) {
        return folder().shipped_config["body_gestures"]["extremity_triggers"][trigger]["coordinates"];
    }
    int waits_of(int ms) const { return static_cast<int>(std::count(window->waits.begin(), window->waits.end(), ms)); }

    FakeClock clock;
    std::shared_ptr<ClockedWindow> window;
    CameraLog camera;
    int calls = 0;
};

TEST_F(Calibration, NoTriggersStillRunsTwoStagesAndSavesTheWholeCopy) {
    config_at("modules/body/mode") = "equipment";  // changed by another part, unsaved
    EXPECT_EQ(run({}, always()), "");
    EXPECT_EQ(saved("modules/body/mode"), "equipment");
    // The first countdown counts from the start (8 frames per second), the second from the
    // previous step, 2 s back: its 3 is shown on one frame only.
    std::vector<int> expected(32, 125);
    expected.push_back(2000);
    expected.insert(expected.end(), 25, 125);
    expected.insert(expected.end(), {2000, 2000});
    EXPECT_EQ(window->waits, expected);
    EXPECT_EQ(camera.reads, 32 + 1 + 25 + 1);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(camera.released);
    EXPECT_EQ(window->destroyed, 1);
    for (const auto& name : window->names) EXPECT_EQ(name, "Extremity Trigger Calibration");
    // Frames are mirrored; the end screen is 640 x 480, one channel, white text.
    EXPECT_EQ(window->shown[32].at<cv::Vec3b>(kRows - 1, kCols - 1), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(window->shown[32].at<cv::Vec3b>(kRows - 1, 0), cv::Vec3b(0, 0, 0));
    const cv::Mat& end = window->shown.back();
    EXPECT_EQ(end.type(), CV_8UC1);
    EXPECT_EQ(end.size(), cv::Size(640, 480));
    double top = 0;
    cv::minMaxLoc(end, nullptr, &top);
    EXPECT_EQ(top, 255.0);
}

TEST_F(Calibration, EntryPointCalibratesTheConfiguredLimbTargets) {
    config_at("modules/body/calibrate_triggers/selected_triggers_to_calibrate") =
        Value::array({"arm_left", "arm_right"});
    Points p;
    p.point16 = {128.5F, 100.75F};  // the user's left wrist
    p.point15 = {-6.5F, 300.25F};   // the user's right wrist, off the frame
    BodyModule::calibration_factory = [&] { return make(rested(p)); };
    testing::internal::CaptureStdout();
    BodyModule::kind().calibrate(Value{{"ignored", true}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_left/coordinates"), Value::array({128, 100}));
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_right/coordinates"), Value::array({-6, 300}));
    EXPECT_EQ(config_at("body_gestures/extremity_triggers/arm_left/coordinates"), Value::array({128, 100}));
    EXPECT_EQ(calls, 4);
    // The review of the first trigger stage shows its new target as a red circle.
    const cv::Mat& review = window->shown[32 + 1 + 25 + 1 + 25];
    EXPECT_EQ(review.at<cv::Vec3b>(100, 128), cv::Vec3b(0, 0, 255));
}

// What --calibrate runs before the frame loop: the calibration served by the facade's frame step
// on this thread while a helper thread waits for it; its targets reach config.json as whole
// pixels, and a camera that does not open stops it with the camera window's words.
TEST_F(Calibration, ProgramCalibratesThroughTheFacade) {
    Points p;
    p.point16 = {200.9F, 150.5F};
    BodyModule::calibration_factory = [&] { return make(rested(p)); };
    testing::internal::CaptureStdout();
    calibrate_body_module();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_left/coordinates"), Value::array({200, 150}));
    EXPECT_TRUE(window->names.size() > 0 && window->names.front() == ExtremityTriggerCalibration::kWindowName);

    camera = CameraLog{};
    BodyModule::calibration_factory = [&] {
        camera.released = true;
        return std::make_unique<ExtremityTriggerCalibration>(std::make_unique<calibration_fixtures::Camera>(camera),
                                                             std::make_unique<Tracker>(always(), calls), window, clock);
    };
    try {
        calibrate_body_module();
        FAIL() << "a calibration without a camera";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not read the frame: scripted camera could not be opened");
    }
    // Nothing is left pending: the frame step after it serves nothing.
    BodyModule::calibration_factory = [&] { return make(always(p)); };
    testing::internal::CaptureStdout();
    VelquinAPI::run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Calibration, TriggerListedTwiceHasOneStage) {
    auto calibration = make(rested());
    calibration->set_selected_triggers({"arm_left", "up", "arm_left"});
    EXPECT_EQ(calibration->extremity_trigger_names, (std::vector<std::string>{"arm_left", "up"}));
    EXPECT_EQ(calibration->headExtremityCount, 1);
    calibration->set_selected_triggers({"arm_left", "arm_left"});
    testing::internal::CaptureStdout();
    calibration->calibrate();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(calibration->coordinates_dict.size(), 1u);
}

TEST_F(Calibration, HeadTargetIsTheNoseFarthestFromIdleInEachStage) {
    // A second head trigger.
    config_at("body_gestures/extremity_triggers")["up2"] = config_at("body_gestures/extremity_triggers/up");
    // Detections: 0 get-ready, 1 idle (nose at 100, 200), 2-26 the first head countdown,
    // 27 its capture, 28-52 the second countdown, 53 its capture.
    auto script = [](int call) -> std::optional<PoseResult> {
        Points p;
        if (call == 5) p.nose = {180, 200};   // 80 from idle
        if (call == 9) p.nose = {100, 120};   // 80 as well: does not replace
        if (call == 12) return std::nullopt;  // nobody: nothing changes
        if (call == 27) p.nose = {400, 20};   // the capture is no candidate
        return pose_at(p);
    };
    const std::string printed = run({"up", "up2"}, script);
    EXPECT_EQ(calls, 54);
    EXPECT_EQ(saved("body_gestures/extremity_triggers/up/coordinates"), Value::array({180, 200}));
    // The user stood still in the second stage: its search found only the idle position, not
    // the first target, and a target where the nose rests is refused.
    EXPECT_EQ(printed,
              "up2: the old target stays; the head did not move far enough from where it rests: jump higher or "
              "come closer.\n");
    EXPECT_EQ(saved("body_gestures/extremity_triggers/up2/coordinates"), shipped("up"));
}

// A new target lies clear of the point's rest only beyond two target radii on either axis, the
// trigger test's square measure, both taken as whole pixels.
TEST_F(Calibration, TargetIsTakenOnlyClearOfWhereItsPointRests) {
    struct Row {
        ExtremityTriggerCalibration::Pixel target;
        ExtremityTriggerCalibration::Point2 rest;
        double radius;
        bool taken;
    };
    const Row rows[] = {
        {{160, 200}, {100, 200}, 30, false},   // two radii exactly: the squares touch
        {{161, 200}, {100, 200}, 30, true},
        {{39, 200}, {100, 200}, 30, true},     // to the other side
        {{100, 139}, {100, 200}, 30, true},    // upwards
        {{150, 150}, {100, 200}, 30, false},   // 71 apart on the slant, 50 on either axis
        {{161, 200}, {100.9, 200}, 30, true},  // the rest truncated as the trigger test does
        {{121, 200}, {100, 200}, 10, true},    // the radius read
        {{100, 200}, {100, 200}, 30, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ExtremityTriggerCalibration::clear_of_rest(r.target, r.rest, r.radius), r.taken)
            << r.target[0] << "," << r.target[1] << " from " << r.rest[0] << "," << r.rest[1];
}

// A wrist held where it rests, and a head that does not leave its rest: both keep their old
// targets, each says so on the standard output and on the end screen, and the copy is saved.
TEST_F(Calibration, StillUserKeepsTheOldTargets) {
    config_at("modules/body/mode") = "equipment";
    Points p = at_rest();
    p.point16 = {128, 200};   // 40 above the rest
    p.point15 = {500, 100};   // well clear: taken
    p.nose = {100, 150};      // within the search, but 50 from the rest
    const std::string printed = run({"arm_left", "up", "arm_right"}, rested(p));
    EXPECT_EQ(printed,
              "arm_left: the old target stays; the left wrist did not move far enough from where it rests: move it "
              "farther or come closer.\n"
              "up: the old target stays; the head did not move far enough from where it rests: jump higher or come "
              "closer.\n");
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_left/coordinates"), shipped("arm_left"));
    EXPECT_EQ(saved("body_gestures/extremity_triggers/up/coordinates"), shipped("up"));
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_right/coordinates"), Value::array({500, 100}));
    EXPECT_EQ(saved("modules/body/mode"), "equipment");
    // The end screen carries the two lines below its own two.
    const cv::Mat& end = window->shown.back();
    ASSERT_EQ(end.type(), CV_8UC1);
    EXPECT_GT(cv::countNonZero(end(cv::Rect(0, 85, 640, 80))), 200);
    EXPECT_GT(cv::countNonZero(end(cv::Rect(0, 165, 640, 60))), 200);
    EXPECT_EQ(cv::countNonZero(end(cv::Rect(0, 300, 640, 180))), 0);
}

TEST_F(Calibration, NoBodyAtACaptureEndsWithTheTargetsSoFar) {
    config_at("modules/body/mode") = "equipment";
    auto lost_at_second = [](int call) -> std::optional<PoseResult> {
        if (call == 3) return std::nullopt;
        return pose_at(call == 1 ? at_rest() : Points{});
    };
    run({"arm_left", "arm_right"}, lost_at_second);
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_left/coordinates"), Value::array({128, 100}));
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_right/coordinates"), shipped("arm_right"));
    // The message frame, then the end screen, 2 s each.
    EXPECT_EQ(std::vector<int>(window->waits.end() - 2, window->waits.end()), (std::vector<int>{2000, 2000}));
    EXPECT_EQ(window->shown[window->shown.size() - 2].type(), CV_8UC3);

    // Nobody at the very first capture: nothing measured, the copy saved all the same.
    use_test_config();
    config_at("modules/body/mode") = "equipment";
    run({"arm_left"}, [](int) { return std::nullopt; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_left/coordinates"), shipped("arm_left"));
    EXPECT_EQ(saved("modules/body/mode"), "equipment");
}

TEST_F(Calibration, FailedCameraReads) {
    // A failed countdown read ends that countdown with a message; a failed capture read ends
    // the calibration without one.
    auto calibration = make(always());
    calibration->set_selected_triggers({"arm_left"});
    // Read 3 ends the first countdown; the idle stage reads 5 to 30; read 56 is the trigger's
    // capture.
    camera.failing = {3, 56};
    testing::internal::CaptureStdout();
    calibration->calibrate();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot grab frame, camera may not be functioning.\n");
    EXPECT_EQ(camera.reads, 57);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_left/coordinates"), shipped("arm_left"));
    EXPECT_EQ(window->shown.back().type(), CV_8UC1);
}

// Targets that cannot be written or saved: the end screen as usual, then an error that says so;
// the file and the shared copy keep the old targets.
TEST_F(Calibration, TargetsThatCannotBeSavedAreAnErrorAndTheOldOnesStay) {
    Points p;
    p.point15 = {40, 50};
    p.point16 = {60, 70};
    const std::string not_saved = "The calibrated targets were not saved, the old ones stay: ";

    // A trigger record without coordinates: the first target was written into the copy already.
    Config::instance().get_editor().get_data("body_gestures/extremity_triggers/arm_left").erase("coordinates");
    try {
        run({"arm_right", "arm_left"}, rested(p));
        FAIL() << "targets that could not be written were taken as saved";
    } catch (const RuntimeError& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(e.what()).rfind(not_saved, 0), 0u) << e.what();
    }
    EXPECT_EQ(config_at("body_gestures/extremity_triggers/arm_right/coordinates"), shipped("arm_right"));
    EXPECT_EQ(saved("body_gestures/extremity_triggers/arm_right/coordinates"), shipped("arm_right"));
    EXPECT_EQ(window->shown.back().type(), CV_8UC1);
    EXPECT_EQ(window->destroyed, 1);

    // A disk that takes no more: every write beyond a few bytes fails, as on a full disk.
    use_test_config();
    window = std::make_shared<ClockedWindow>(clock);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = before;
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    std::string message;
    try {
        run({"arm_right", "arm_left"}, rested(p));
    } catch (const RuntimeError& e) {
        testing::internal::GetCapturedStdout();
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message, not_saved + "Cannot write data file " + (folder().dir / "config.json").string() +
                           ": File too large");
    for (const char* trigger : {"arm_right", "arm_left"}) {
        EXPECT_EQ(saved(std::string("body_gestures/extremity_triggers/") + trigger + "/coordinates"), shipped(trigger));
        EXPECT_EQ(config_at(std::string("body_gestures/extremity_triggers/") + trigger + "/coordinates"), shipped(trigger));
    }
    EXPECT_EQ(window->destroyed, 1);
}

TEST_F(Calibration, WindowClosedDuringACountdown) {
    config_at("modules/body/mode") = "equipment";
    window->close_after_shows = 5;
    EXPECT_EQ(run({"arm_left"}, always()), "Cannot grab frame, camera may not be functioning.\n");
    EXPECT_TRUE(camera.released);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window->destroyed, 2);
    EXPECT_EQ(window->shown.size(), 6u);  // five countdown frames and the end screen
    EXPECT_EQ(saved("modules/body/mode"), "equipment");

    // Noticed on the countdown's last frame: no message.
    use_test_config();
    window = std::make_shared<ClockedWindow>(clock);
    window->close_after_shows = 32;
    EXPECT_EQ(run({"arm_left"}, always()), "");
}

TEST_F(Calibration, CameraThatDoesNotOpenIsAnError) {
    camera.released = true;
    try {
        ExtremityTriggerCalibration calibration(std::make_unique<calibration_fixtures::Camera>(camera),
                                                std::make_unique<Tracker>(always(), calls), window, clock);
        FAIL() << "calibration made without a camera";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Could not read the frame",
                                                       "scripted camera could not be opened"}));
    }
    EXPECT_TRUE(window->shown.empty());
}

TEST_F(Calibration, SelectionErrors) {
    auto calibration = make(always());
    try {
        calibration->set_selected_triggers({"no_such_trigger"});
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{
                                 "config.json: body_gestures/extremity_triggers/no_such_trigger/landmark is missing"});
    }
    config_at("body_gestures/extremity_triggers/arm_left/landmark") = "nose";
    try {
        calibration->set_selected_triggers({"arm_left"});
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"nose"});
    }
    EXPECT_TRUE(window->shown.empty());

    // The entry point makes the calibration before it reads the list.
    Config::instance().get_editor().get_data("modules/body/calibrate_triggers").erase("selected_triggers_to_calibrate");
    int made = 0;
    BodyModule::calibration_factory = [&] {
        ++made;
        return make(always());
    };
    EXPECT_THROW(BodyModule::kind().calibrate(), KeyError);
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace velquin
