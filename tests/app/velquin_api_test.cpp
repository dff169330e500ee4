#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app_fixtures.hpp"
#include "core/errors.hpp"
#include "hand_module/hand_fixtures.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_module.hpp"
#include "platform/recording.hpp"
#include "program.hpp"
#include "tools/camera.hpp"
#include "velquin_api.hpp"
#include "wait_until.hpp"

using namespace velquin;
using velquin::testing::AppDataDir;
using velquin::testing::FakeWindow;
namespace hf = velquin::hand_fixtures;

namespace {

HandResult open_right() { return hf::open_hand().result("Right"); }
// Moves the index fingertip alone, so this frame and the open hand differ in nothing but the
// pinch.
HandResult pinched_right() { return hf::open_hand().at(hf::INDEX_TIP, 0.28125F, 0.5F).result("Right"); }

// The log text of one left button event. Flag 0x2 is MOUSEEVENTF_LEFTDOWN and 0x4 is
// MOUSEEVENTF_LEFTUP.
const char* LEFT_DOWN = "virtual_key mouse left dx=0 dy=0 data=0 flags=0x2";
const char* LEFT_UP = "virtual_key mouse left dx=0 dy=0 data=0 flags=0x4";

// Prepares a stopped system whose stored mode is mouse. A test may change the files, the script or
// the camera before it calls start(), and may end while the system is still running.
struct System {
    AppDataDir data;
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    velquin::testing::ScriptedHands hands;

    System() {
        // Before the files are changed: the start checks every mode against the shipped files.
        load_program();
        Value modes = data.read_json("mode_controller.json");
        // mouse and scrolling share desktop_mouse_move, so a switch between them has one event to
        // keep, one to remove and one to add.
        modes["modes"]["mouse"] = {"desktop_mouse_move", "desktop_left_click"};
        modes["modes"]["scrolling"] = {"desktop_mouse_move", "desktop_scroll"};
        modes["modes"]["idle_hands"] = Value::array();
        // A name that reads as a number, to show that it is stored as text.
        modes["modes"]["1.5"] = Value::array();
        modes["modes"]["broken"] = {"undefined_gesture_event"};
        modes["modes"]["typo"] = {"desktop_mouse_move", "no_such_event"};
        // Replaces the shipped order as a whole. Without a name, mouse and scrolling lead to each
        // other, and the other modes listed lead to mouse.
        modes["iteration_order"] = {{"mouse", "scrolling"}, {"scrolling", "mouse"}, {"idle_hands", "mouse"},
                                    {"1.5", "mouse"}, {"broken", "mouse"}, {"typo", "mouse"},
                                    {"desktop_mouse", "mouse"}, {"gaming_extremity_walking", "mouse"}};
        modes["current_mode"] = "mouse";
        data.write_json("mode_controller.json", modes);
        Value events = data.read_json("events.json");
        // Valid in form, but its gesture is defined nowhere. It is written after load_program(),
        // so it is met only when the mode broken is mapped in.
        events["undefined_gesture_event"] = {{"type", "ClickPressEvent"},
                                             {"args", {{"gesture_type", "no_such_gesture"}}},
                                             {"triggers", {{"click", {"DesktopMouse", "left_click"}}}},
                                             {"bodypart_names_to_type", {{"Right", "hand"}}}};
        data.write_json("events.json", events);

        // Clears what an earlier test left in the facade before this test's camera and window are
        // set.
        VelquinAPI::reset_for_tests();
        VelquinAPI::set_camera_factory(
            [] { return std::make_unique<Camera>(std::make_unique<velquin::testing::BlankCamera>(), 640, 480); });
        VelquinAPI::set_window_backend(window);
    }
    // A test may leave the system running, so it is stopped here first, while the window and the
    // recording platform still exist.
    ~System() {
        if (VelquinAPI::get_state()) stop_from_another_thread();
        VelquinAPI::reset_for_tests();
    }

    // The outer list holds the frames and the inner one the hands seen in that frame.
    static void script(std::vector<std::vector<HandResult>> frames) {
        velquin::testing::ScriptedHands::set(std::move(frames));
    }
    std::vector<std::string> mouse_log() const { return rec->log_lines(platform::Layer::virtual_key); }
    // Keeps the left button lines and drops the rest, such as pointer moves, so a test can compare
    // presses and releases exactly.
    std::vector<std::string> buttons() const {
        std::vector<std::string> out;
        for (const auto& l : mouse_log())
            if (l.find("mouse left") != std::string::npos) out.push_back(l);
        return out;
    }
    // stop() returns only after a frame step has served it, so calling it on the thread that runs
    // the frames would wait for ever. This thread keeps stepping until the state drops. Steps made
    // before the request arrives are ordinary frames.
    static void stop_from_another_thread() {
        std::thread stopper([] { VelquinAPI::stop(); });
        while (VelquinAPI::get_state()) VelquinAPI::run();
        stopper.join();
    }
};

// Gives a few frames, then fails as an unplugged camera does.
class EndingCamera : public FrameSource {
public:
    bool is_opened() const override { return true; }
    void set(int, double) override {}
    bool read(cv::Mat& image) override {
        // The count goes up before the test, so reads 1 to 3 give a black frame and the fourth
        // fails. is_opened() stays true, so the loss shows in read() alone.
        if (++_reads > 3) return false;
        image = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
        return true;
    }
    void release() override {}
    std::string describe() const override { return "ending test camera"; }

private:
    int _reads = 0;
};

// Returns the text of a RuntimeError, or "no error" if the call succeeds. Other exception types
// pass through and fail the test.
template <class F>
std::string runtime_message(F f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

// Each refusal is compared by its full text. The calls run on the test's own thread, which works
// because a refused call throws at once and does not wait for a frame step.
TEST(VelquinApiTest, RefusalsWhileStoppedAndWhileRunning) {
    System sys;
    EXPECT_EQ(runtime_message([] { VelquinAPI::stop(); }), "VL is not running");
    EXPECT_EQ(runtime_message([] { VelquinAPI::change_mode("scrolling"); }), "Can't change mode. VL not running");
    VelquinAPI::run();  // never started, nothing pending: nothing happens
    VelquinAPI::start();
    EXPECT_TRUE(VelquinAPI::get_state());
    EXPECT_EQ(runtime_message([] { VelquinAPI::start(); }), "VL already running");
    EXPECT_EQ(runtime_message([] { VelquinAPI::calibrate_module("hand"); }), "Can't calibrate. VL already running");
    EXPECT_EQ(runtime_message([] { VelquinAPI::init_modules({"hand"}); }),
              "Can't pre initialize modules. VL already running");
    VelquinAPI::run();  // the refusals left the lock free
    EXPECT_TRUE(VelquinAPI::get_state());
}

// Four frames, open, pinched, pinched, open: nothing after the first, a press in the second, no
// second press in the third, and the release in the fourth.
TEST(VelquinApiTest, APinchPressesAndReleasesInItsOwnFrames) {
    System sys;
    System::script({{open_right()}, {pinched_right()}, {pinched_right()}, {open_right()}});
    VelquinAPI::start();
    VelquinAPI::run();
    EXPECT_TRUE(sys.buttons().empty());
    VelquinAPI::run();
    EXPECT_EQ(sys.buttons(), std::vector<std::string>{LEFT_DOWN});
    VelquinAPI::run();
    VelquinAPI::run();
    EXPECT_EQ(sys.buttons(), (std::vector<std::string>{LEFT_DOWN, LEFT_UP}));
    // The frame was shown after the model ran.
    EXPECT_EQ(sys.window->shown, 4);
}

TEST(VelquinApiTest, AModeRequestIsAppliedBeforeTheFrameIsProcessed) {
    System sys;
    System::script({{open_right()}, {pinched_right()}});
    VelquinAPI::start();
    VelquinAPI::run();
    VelquinAPI::change_mode("scrolling");
    VelquinAPI::run();  // the click event is gone before this frame's pinch reaches the model
    EXPECT_TRUE(sys.buttons().empty());
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "scrolling");
    EXPECT_EQ(sys.data.read_json("mode_controller.json")["current_mode"], "scrolling");
}

TEST(VelquinApiTest, ASwitchTouchesOnlyTheDifference) {
    System sys;
    VelquinAPI::start();
    VelquinAPI::run();
    // A copy of the pointer taken before the switch. Finding the same pointer afterwards shows
    // that the shared event was kept and not rebuilt.
    const EventPtr shared_before = VelquinAPI::model()->events().at("desktop_mouse_move");
    VelquinAPI::change_mode("scrolling");
    VelquinAPI::run();
    const auto& events = VelquinAPI::model()->events();
    EXPECT_EQ(events.at("desktop_mouse_move"), shared_before);
    EXPECT_TRUE(events.count("desktop_scroll"));
    EXPECT_FALSE(events.count("desktop_left_click"));
}

// The hand stays pinched throughout, so the release can only come from taking desktop_left_click
// out of the model. No new press follows, since scrolling has no click event.
TEST(VelquinApiTest, AHeldButtonIsReleasedWhenItsModeGoes) {
    System sys;
    System::script({{pinched_right()}, {pinched_right()}, {pinched_right()}});
    VelquinAPI::start();
    VelquinAPI::run();
    VelquinAPI::change_mode("scrolling");
    VelquinAPI::run();
    EXPECT_EQ(sys.buttons(), (std::vector<std::string>{LEFT_DOWN, LEFT_UP}));
}

TEST(VelquinApiTest, IdleModesAreNotSavedAndNamesStayText) {
    System sys;
    VelquinAPI::start();
    VelquinAPI::change_mode("idle_hands");
    VelquinAPI::run();
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "idle_hands");
    // The file keeps the last mode that was saved, so the next start would begin in mouse.
    EXPECT_EQ(sys.data.read_json("mode_controller.json")["current_mode"], "mouse");
    VelquinAPI::change_mode("1.5");
    VelquinAPI::run();
    // Compared with a text value: the number 1.5 in the file would not be equal to it.
    EXPECT_EQ(sys.data.read_json("mode_controller.json")["current_mode"], Value("1.5"));
    // Without a name: the successor of the current mode.
    VelquinAPI::change_mode();
    // Both requests come before a frame step, so both count from the running mode 1.5 and give
    // mouse. Were the second counted from the first, the result would be scrolling.
    VelquinAPI::change_mode();
    VelquinAPI::run();
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "mouse");
}

TEST(VelquinApiTest, AnUndefinedGestureIsRefusedWhenTheModeIsMappedIn) {
    System sys;
    VelquinAPI::start();
    VelquinAPI::change_mode("broken");
    try {
        VelquinAPI::run();
        FAIL() << "the mode was mapped in";
    } catch (const RuntimeError& e) {
        const std::string what = e.what();
        // Both the gesture and the event that uses it must be named, so that the entry at fault
        // can be found in the file.
        EXPECT_NE(what.find("no_such_gesture"), std::string::npos) << what;
        EXPECT_NE(what.find("undefined_gesture_event"), std::string::npos) << what;
    }
    // The old mode's events are untouched and the system still runs.
    EXPECT_TRUE(VelquinAPI::model()->events().count("desktop_left_click"));
    VelquinAPI::change_mode("mouse");
    VelquinAPI::run();
    EXPECT_TRUE(VelquinAPI::get_state());
}

TEST(VelquinApiTest, AModeNamingAnUndefinedEventIsRefusedByNameAndTheRunningModeKept) {
    System sys;
    // Used twice: a switch to the mode and a start in it must fail with the same parts.
    const std::vector<std::string> refusal{"mode_controller.json:", "Mode typo names undefined event no_such_event"};
    VelquinAPI::start();
    VelquinAPI::change_mode("typo");
    try {
        VelquinAPI::run();
        FAIL() << "the mode was mapped in";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), refusal);
    }
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "mouse");
    EXPECT_TRUE(VelquinAPI::model()->events().count("desktop_left_click"));
    VelquinAPI::run();  // the refused request is not tried again
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "mouse");
    // start() is refused while the system runs, so it has to be stopped before the start with the
    // changed file.
    System::stop_from_another_thread();

    // Stored as the mode to start in, it refuses the start the same way.
    Value modes = sys.data.read_json("mode_controller.json");
    modes["current_mode"] = "typo";
    sys.data.write_json("mode_controller.json", modes);
    try {
        VelquinAPI::start();
        FAIL() << "the system started";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), refusal);
    }
    // A start that throws leaves the facade stopped and not half started.
    EXPECT_FALSE(VelquinAPI::get_state());
}

// What the frame loop writes on its thread, for a test to read on another.
class SharedText : public std::streambuf {
public:
    // Returns a copy made under the lock, so the caller can search it while the loop goes on
    // writing.
    std::string text() const {
        std::lock_guard lock(_mutex);
        return _text;
    }

protected:
    // No buffer is set up, so single characters arrive here and longer runs in xsputn, and the
    // text is readable at once. End of file is no character: nothing is added, and a value other
    // than eof reports success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard lock(_mutex);
        _text += traits_type::to_char_type(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(_mutex);
        _text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex _mutex;
    std::string _text;
};

// The program's frame loop tells the refusal once and goes on in the running mode.
TEST(VelquinApiTest, TheFrameLoopGoesOnAfterARefusedMode) {
    System sys;
    VelquinAPI::start();
    VelquinAPI::change_mode("typo");
    SharedText told;
    // Stops the loop once scrolling is in force, so run_until_stopped() returns only if the loop
    // outlived the refusal.
    std::thread stopper([] {
        velquin::testing::wait_until([] { return VelquinAPI::mode_controller()->current_mode() == "scrolling"; });
        VelquinAPI::stop();
    });
    std::thread requests([&] {
        // Asked for once the refusal has been told: the loop is still serving requests.
        velquin::testing::wait_until([&] { return told.text().find('\n') != std::string::npos; });
        VelquinAPI::change_mode("scrolling");
    });
    std::ostream err(&told);
    run_until_stopped(err);
    requests.join();
    stopper.join();
    // An exact comparison: a refusal told twice, or anything else written to the stream, would
    // fail it.
    EXPECT_EQ(told.text(), "velquin: mode_controller.json: Mode typo names undefined event no_such_event\n");
    EXPECT_FALSE(VelquinAPI::get_state());

    // Any other error ends the loop, also one that follows a refusal.
    VelquinAPI::set_camera_factory([] { return std::make_unique<Camera>(std::make_unique<EndingCamera>(), 640, 480); });
    VelquinAPI::start();
    VelquinAPI::change_mode("typo");
    std::ostringstream err_then_end;
    EXPECT_THROW(run_until_stopped(err_then_end), RuntimeError);
    // The stream holds the refusal alone. The camera's error is thrown to the caller and not
    // written here.
    EXPECT_EQ(err_then_end.str(), told.text());
    // The loop ended by an exception and no stop was served, so the facade is reset here.
    VelquinAPI::reset_for_tests();
}

// What a request saw in the gap between its check of the system and its use of the parts.
std::atomic<bool> gap_armed{false};
// Tells the test thread that a request has passed its check and is being held.
std::atomic<bool> in_gap{false};
std::atomic<int> gaps_that_met_a_stop{0};
std::atomic<int> parts_gone_in_gap{0};

// One request per start holds its gap open until a stop is pending, then as long as the stop
// would take to finish: the facade's lock must keep the parts in place all that time.
void hold_the_gap_for_a_stop() {
    // exchange() lets one request take the armed gap and disarms it in the same step. The calls
    // that find it unarmed wait a millisecond and go on.
    if (!gap_armed.exchange(false)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    in_gap = true;
    if (velquin::testing::wait_until([] { return VelquinAPI::stop_pending(); })) ++gaps_that_met_a_stop;
    // Waits at most 50 steps of a millisecond and ends early if the stop is no longer pending.
    // With the parts protected the stop cannot finish, so the full time passes.
    for (int i = 0; i < 50 && VelquinAPI::stop_pending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Looks at what the request is about to use. A missing controller or view means that the stop
    // got through during the gap.
    if (!VelquinAPI::mode_controller() || !VelquinAPI::view()) ++parts_gone_in_gap;
    in_gap = false;
}

// One thread sends requests without pause while the test thread starts and stops the system 20
// times. Each stop is made to fall between a request's check and its use of the parts.
TEST(VelquinApiTest, RequestsFromAnotherThreadMeetStartsAndStopsSafely) {
    System sys;
    gaps_that_met_a_stop = 0;
    parts_gone_in_gap = 0;
    VelquinAPI::set_check_to_use_hook_for_tests(hold_the_gap_for_a_stop);
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    std::thread requests([&] {
        while (!done) {
            try {
                // Throws whenever the system is stopped, which is expected here. show_view() and
                // hide_view() stand outside the try because they are allowed at any time; an
                // exception there would end the whole program.
                VelquinAPI::change_mode("scrolling");
                ++accepted;
            } catch (const RuntimeError&) {
                // Not running at that moment.
            }
            VelquinAPI::show_view();
            VelquinAPI::hide_view();
        }
    });
    const int starts = 20;
    for (int i = 0; i < starts; ++i) {
        // The order matters: the system must run before the gap is armed, and a request must be in
        // the gap before the stop is asked for.
        VelquinAPI::start();
        VelquinAPI::run();
        // The stop comes while a request is between its check and its use.
        gap_armed = true;
        velquin::testing::wait_until([] { return in_gap.load(); });
        System::stop_from_another_thread();
    }
    done = true;
    requests.join();
    EXPECT_GT(accepted.load(), 0) << "the requests never met a running system";
    // Guards the test itself: if some stops missed the gap, the zero checked next would prove
    // less.
    EXPECT_EQ(gaps_that_met_a_stop.load(), starts);
    EXPECT_EQ(parts_gone_in_gap.load(), 0) << "a stop took the parts away while a request was using them";
    EXPECT_FALSE(VelquinAPI::get_state());
}

// The stop is known to be pending before the frame step, so exactly one run() has to serve it.
TEST(VelquinApiTest, StopFromAnotherThreadReturnsAfterTheNextFrameStep) {
    System sys;
    VelquinAPI::start();
    VelquinAPI::run();
    std::thread stopper([] { VelquinAPI::stop(); });
    while (!VelquinAPI::stop_pending()) std::this_thread::yield();
    ::testing::internal::CaptureStdout();
    VelquinAPI::run();  // serves the stop and reads no frame
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    stopper.join();
    EXPECT_FALSE(VelquinAPI::get_state());
    // Still the one frame from before the stop, as the step that served it showed none.
    EXPECT_EQ(sys.window->shown, 1);
    EXPECT_EQ(VelquinAPI::model(), nullptr);
    // A later start builds everything anew.
    VelquinAPI::start();
    EXPECT_TRUE(VelquinAPI::get_state());
}

TEST(VelquinApiTest, ClosingTheWindowStopsInTheSameFrameAndAPendingStopReturns) {
    System sys;
    sys.window->close_after_shows = 2;
    System::script({{pinched_right()}, {pinched_right()}});
    std::thread stopper;
    // The stop request comes while the second frame is shown, after that frame looked for one;
    // the user closes the window in the same frame.
    sys.window->on_show = [&](int shown) {
        if (shown != 2) return;
        stopper = std::thread([] { VelquinAPI::stop(); });
        while (!VelquinAPI::stop_pending()) std::this_thread::yield();
    };
    VelquinAPI::start();
    VelquinAPI::run();
    EXPECT_EQ(sys.buttons(), std::vector<std::string>{LEFT_DOWN});
    ::testing::internal::CaptureStdout();
    VelquinAPI::run();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "close: window destroyed\nclosing\nclose: window destroyed\n");
    // Stopped in the frame of the close; the pending request returns without another frame.
    EXPECT_FALSE(VelquinAPI::get_state());
    EXPECT_FALSE(VelquinAPI::stop_pending()) << "the request waits for another frame step";
    // Reached only if the check above failed. It serves the request so that join() does not hang.
    if (VelquinAPI::stop_pending()) VelquinAPI::run();
    stopper.join();
    EXPECT_EQ(sys.window->shown, 2);
    // Whatever the stop found held was released.
    EXPECT_EQ(sys.buttons(), (std::vector<std::string>{LEFT_DOWN, LEFT_UP}));
    VelquinAPI::run();  // nothing left to serve
    EXPECT_EQ(sys.window->shown, 2);
}

// The close is noticed in the frame that showed the window, so a single run() ends with the system
// stopped. The window is reported destroyed both before and after "closing".
TEST(VelquinApiTest, UserCloseIsReportedAndEndsTheRun) {
    System sys;
    sys.window->close_after_shows = 1;
    VelquinAPI::start();
    ::testing::internal::CaptureStdout();
    VelquinAPI::run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(VelquinAPI::get_state());
    EXPECT_EQ(out, "close: window destroyed\nclosing\nclose: window destroyed\n");
    VelquinAPI::run();  // nothing left to do
}

// The system is never started here, as calibration is refused while it runs. run() serves the
// request all the same.
TEST(VelquinApiTest, CalibrationIsServedByTheNextFrameStepAndErrorsReachTheCaller) {
    System sys;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        VelquinAPI::calibrate_module("hand");
        // Set after the call has returned, so the loop below goes on until the calibration is
        // over.
        done = true;
    });
    while (!done) VelquinAPI::run();
    caller.join();

    std::string error;
    std::thread bad([&] {
        try {
            VelquinAPI::calibrate_module("eye");
        } catch (const KeyError& e) {
            // The KeyError arises from work done in the test thread's run(), yet it reaches the
            // thread that asked. run() itself returns normally.
            error = e.what();
        }
    });
    // Waits until the request is in place, because the single run() after it must be the one that
    // serves it.
    EXPECT_TRUE(velquin::testing::wait_until([] { return VelquinAPI::calibration_pending(); }));
    VelquinAPI::run();
    bad.join();
    EXPECT_EQ(error, "eye");
    VelquinAPI::run();  // the failed request is gone
    // Called on the test's own thread: if it waited for a frame step, nobody would be left to make
    // one.
    VelquinAPI::calibrate_module(std::nullopt);  // returns at once
}

TEST(ProgramOptionsTest, TheOneOptionIsCalibrate) {
    struct Case {
        std::vector<std::string> args;
        std::optional<bool> calibrate;  // none: refused
        std::string err;
    };
    const Case cases[] = {
        {{}, false, ""},
        {{"--calibrate"}, true, ""},
        {{"--calibrate", "--calibrate"}, true, ""},
        {{"--calibrat"}, std::nullopt, "velquin: unknown option --calibrat (the one option is --calibrate)\n"},
        {{"--calibrate", "camera"}, std::nullopt, "velquin: unknown option camera (the one option is --calibrate)\n"},
    };
    // Accepted arguments give options and leave the stream empty. Refused ones give no options and
    // one line naming the first unknown argument, even when a valid --calibrate comes before it.
    for (const Case& c : cases) {
        std::ostringstream err;
        const auto options = parse_program_options(c.args, err);
        EXPECT_EQ(options.has_value(), c.calibrate.has_value()) << err.str();
        // Tests both sides, so that a mismatch reported above does not lead to reading an empty
        // optional.
        if (options && c.calibrate) {
            EXPECT_EQ(options->calibrate, *c.calibrate);
        }
        EXPECT_EQ(err.str(), c.err);
    }
}

// Works on a stopped system, where init_modules() is allowed, and leaves the mark on the module's
// kind, so no module object is needed to see it.
TEST(VelquinApiTest, InitModulesSetsUpKnownKindsAndRefusesOthers) {
    System sys;
    VelquinAPI::init_modules({"hand"});
    EXPECT_TRUE(HandModule::kind()._pre_initialized());
    EXPECT_THROW(VelquinAPI::init_modules({"eye"}), KeyError);
}

TEST(VelquinApiTest, HidingBeforeStartOpensNoWindowUntilShown) {
    System sys;
    VelquinAPI::hide_view();
    VelquinAPI::start();
    VelquinAPI::run();
    // The frame was processed but not shown, so hiding the view before the start still holds after
    // it.
    EXPECT_EQ(sys.window->shown, 0);
    VelquinAPI::show_view();
    VelquinAPI::run();
    EXPECT_EQ(sys.window->shown, 1);
}

TEST(VelquinApiTest, EditorsAreTheSameObjectsAndReadAfterTheDialogSaved) {
    System sys;
    Value modes = sys.data.read_json("mode_controller.json");
    modes["current_mode"] = "scrolling";
    sys.data.write_json("mode_controller.json", modes);
    // The file was changed behind the editor's back, so load() must make it read again. The
    // addresses are compared because callers may keep the reference.
    VelquinAPI::load();
    EXPECT_EQ(&VelquinAPI::get_mode_editor(), &VelquinAPI::get_mode_editor());
    EXPECT_EQ(VelquinAPI::get_mode_editor().get_current_mode(), "scrolling");
    EXPECT_EQ(&VelquinAPI::get_config_editor(), &Config::instance().get_editor());
}

namespace {

// A blank camera that tells whether the device was let go.
class ReleasedCamera : public velquin::testing::BlankCamera {
public:
    // Static, because the camera is made inside the factory and is out of the test's reach. The
    // test has to set it back to false before it starts.
    static inline std::atomic<bool> released{false};
    void release() override { released = true; }
};

Value palm_height_event(const char* handler, const char* function) {
    return Value{{"type", "PalmHeightChangeEvent"},
                 {"args", Value::object()},
                 {"triggers", {{"level_change", {handler, function}}}},
                 {"bodypart_names_to_type", {{"Right", "hand"}}}};
}

// Reads the model of the running system. model() is null once the system has stopped, so this may
// be called only in between.
std::vector<std::string> live_events() {
    std::vector<std::string> names;
    for (const auto& [name, _] : VelquinAPI::model()->events()) names.push_back(name);
    return names;
}

}  // namespace

// Goes through the facade with a refusal found before the running events are touched and one found
// after they are out. In both cases the same events must be live again, and a later switch must
// work.
TEST(VelquinApiTest, ARefusedModeLeavesTheRunningModeWholeAndTheSystemWorking) {
    System sys;
    // Written after the start-up checks, as the facade's events editor may while stopped.
    Value events = sys.data.read_json("events.json");
    // ModeChange takes no value, and a palm height passes its level.
    events["palm_mode_change"] = palm_height_event("ModeChange", "desktop_mouse");
    // Refused only by the event's set-up, once the running mode's events are out of the model.
    events["palm_nose_box"] = palm_height_event("NoseBox", "show_nose_box");
    sys.data.write_json("events.json", events);
    Value modes = sys.data.read_json("mode_controller.json");
    modes["modes"]["palm_switch"] = {"palm_mode_change"};
    modes["modes"]["palm_nose"] = {"palm_nose_box"};
    modes["current_mode"] = "desktop_mouse";
    sys.data.write_json("mode_controller.json", modes);
    ReleasedCamera::released = false;
    VelquinAPI::set_camera_factory([] { return std::make_unique<Camera>(std::make_unique<ReleasedCamera>(), 640, 480); });

    VelquinAPI::start();
    VelquinAPI::run();
    const auto running = live_events();
    // Makes sure that the list compared below is the complete mode. An incomplete one could stay
    // the same and prove nothing.
    ASSERT_EQ(running.size(), modes["modes"]["desktop_mouse"].size());
    const std::pair<const char*, const char*> refusals[] = {
        {"palm_switch", "events.json: event palm_mode_change: trigger level_change passes 1 argument to ModeChange "
                        "desktop_mouse, which takes 0 arguments"},
        {"palm_nose", "update_nose_box(): argument 'nose_point' must be a pair of numbers, got 0"},
    };
    for (const auto& [mode, message] : refusals) {
        SCOPED_TRACE(mode);
        VelquinAPI::change_mode(mode);
        try {
            VelquinAPI::run();
            FAIL() << "the mode was mapped in";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), std::string(message));
        }
        // Tells that the error from run() was a refused mode, after which the system can go on,
        // and not one that should end the loop.
        EXPECT_TRUE(VelquinAPI::take_mode_refusal());
        EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "desktop_mouse");
        EXPECT_EQ(live_events(), running);
        // Must not throw: the refused request is gone and the frame is processed in the old mode.
        VelquinAPI::run();
    }
    VelquinAPI::change_mode("aoi_mouse");
    VelquinAPI::run();
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), "aoi_mouse");
    EXPECT_EQ(live_events().size(), modes["modes"]["aoi_mouse"].size());
    System::stop_from_another_thread();
    EXPECT_FALSE(VelquinAPI::get_state());
    // Seen after the stop, so the refusals did not keep the camera from being let go.
    EXPECT_TRUE(ReleasedCamera::released);
}

TEST(VelquinApiTest, AModeThatCannotBeSavedRunsAndTheFrameLoopGoesOn) {
    System sys;
    const std::string file = sys.data.path + "/mode_controller.json";
    const std::string saved = sys.data.read("mode_controller.json");
    VelquinAPI::start();
    // Another program has put a folder where the file was: the save cannot rename onto it.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    VelquinAPI::change_mode("scrolling");
    // Each wait ends only when the loop has carried out a change, so reaching stop() shows that it
    // got past two failed saves.
    std::thread stopper([] {
        while (VelquinAPI::mode_controller()->current_mode() != "scrolling") std::this_thread::yield();
        VelquinAPI::change_mode("mouse");
        while (VelquinAPI::mode_controller()->current_mode() != "mouse") std::this_thread::yield();
        VelquinAPI::stop();
    });
    std::ostringstream err;
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(run_until_stopped(err));
    const std::string told = ::testing::internal::GetCapturedStderr();
    stopper.join();
    // The folder has to go before the file can be written back under the same name.
    std::filesystem::remove(file);
    sys.data.write("mode_controller.json", saved);
    // The loop's own stream stays empty. A failed save is told on standard error and is not
    // treated as a refused mode.
    EXPECT_EQ(err.str(), "");
    const std::string line = "velquin: the mode scrolling runs but is not saved as the mode to start in: Cannot write "
                             "data file " + file + ": Is a directory\n";
    // Only the beginning is compared, since the line for the mode mouse follows it.
    EXPECT_EQ(told.substr(0, line.size()), line);
    EXPECT_NE(told.find("velquin: the mode mouse runs but"), std::string::npos) << told;
}

namespace {

// The open right hand at half size with its palm centre at (x, y).
HandResult right_hand_at(float x, float y) {
    hf::Hand hand = hf::open_hand();
    for (auto& p : hand.p) {
        // The open hand's palm centre is (0.5, 0.625). Each point's distance from it is halved and
        // added to the target: with y = 0.3, a point at height 0.125 lands at 0.3 + (0.125 -
        // 0.625) / 2 = 0.05.
        p.x = x + (p.x - 0.5F) / 2;
        p.y = y + (p.y - 0.625F) / 2;
    }
    return hand.result("Right");
}

}  // namespace

// Entering a pointer mode moves the pointer to where the hand maps, not on from where it was,
// and the moves after it do not carry it further.
TEST(VelquinApiTest, APointerModeStartsAtThePointTheHandMapsTo) {
    // (0.75, 0.3) lies where the right hand's area-of-interest pointer is not pushed.
    const HandResult earlier = right_hand_at(0.5F, 0.5F), now = right_hand_at(0.75F, 0.3F);
    // Every mode gets a System of its own, so no pointer position or smoothing carries over from
    // one to the next.
    for (const char* mode : {"desktop_mouse", "aoi_mouse", "touch", "pen", "gaming_extremity_walking"}) {
        SCOPED_TRACE(mode);
        System sys;
        // The game mode's body and speech events need the models.
        struct Models {
            const std::filesystem::path link;
            explicit Models(const std::string& data) : link(data + "/ml_models") {
                // The name must be free before the link can be made. The object is declared after
                // sys, so the link is removed while the data folder still exists; removing a link
                // leaves its target alone.
                std::filesystem::remove(link);
                std::filesystem::create_directory_symlink(std::filesystem::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models", link);
            }
            ~Models() { std::filesystem::remove(link); }
        } models(sys.data.path);
        VelquinAPI::start();
        // Used once before: what its smoothing held then is no part of the new start.
        VelquinAPI::change_mode(mode);
        // Three frames with the hand elsewhere fill the mode's smoothing with a position that the
        // second entry must not use.
        System::script({{earlier}, {earlier}, {earlier}});
        for (int i = 0; i < 3; ++i) VelquinAPI::run();
        VelquinAPI::change_mode("idle_hands");
        VelquinAPI::run();
        // A known place to start from, and the one that the search below compares with.
        sys.rec->set_cursor({960, 540});
        VelquinAPI::change_mode(mode);
        System::script(std::vector<std::vector<HandResult>>(8, {now}));
        std::vector<platform::POINT> at;
        for (int i = 0; i < 8; ++i) {
            VelquinAPI::run();
            at.push_back(sys.rec->GetCursorPos());
        }
        ASSERT_EQ(VelquinAPI::mode_controller()->current_mode(), mode);
        // Finds the first frame that moved the pointer, as it may stay at (960, 540) for some
        // frames after the switch.
        auto moved = std::find_if(at.begin(), at.end(), [](platform::POINT p) { return p.x != 960 || p.y != 540; });
        ASSERT_NE(moved, at.end()) << "the pointer never moved";
        // The first move must already reach the final point. Positions such as 960, 960, 1400,
        // 1400 pass, while a glide such as 960, 1100, 1250, 1400 fails.
        EXPECT_EQ(moved->x, at.back().x);
        EXPECT_EQ(moved->y, at.back().y);
    }
}
