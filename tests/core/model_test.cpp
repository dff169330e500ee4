#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/errors.hpp"
#include "core/model.hpp"
#include "core/probe_modality.hpp"
#include "wait_until.hpp"

using namespace velquin;
using probe::ProbeEvent;

namespace {

using States = std::vector<std::pair<std::string, bool>>;

// One probe modality: the states it shows for each of its body parts, what its detector saw.
struct Modality {
    std::map<std::string, States> shown;
    std::function<void()> fail;  // throws inside the detector when set
    std::vector<const cv::Mat*> images;
    std::vector<const uchar*> pixels;
    std::vector<std::thread::id> threads;
    std::shared_ptr<probe::DetectFunction> detect = std::make_shared<probe::DetectFunction>();
    std::unique_ptr<ModuleKind> kind;

    Modality(const std::string& name, NameSet trackers, GestureClass gesture_cls = {}) {
        *detect = [this](RawData& data, const cv::Mat& image) {
            images.push_back(&image);
            pixels.push_back(image.data);
            threads.push_back(std::this_thread::get_id());
            for (const auto& [part, states] : shown) probe::add_primitives(data, part, states);
            if (fail) fail();
        };
        kind = probe::make_probe_kind(name, std::move(trackers), detect, &Module::kind(),
                                      std::move(gesture_cls));
    }
};

struct World {
    std::shared_ptr<ProbeEvent::Log> log = std::make_shared<ProbeEvent::Log>();
    Model model;
    Modality hand{"ProbeHand", {"Left", "Right"}};
    cv::Mat frame = cv::Mat(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));

    std::shared_ptr<ProbeEvent> event(const std::string& name, NameSet gestures) {
        return std::make_shared<ProbeEvent>(name, std::move(gestures), log);
    }
    void add(const std::string& name, const EventPtr& e) { model.switch_events({}, EventMap{{name, e}}); }
    RawData run() { return model.process_frame(frame); }
    // The log entries since the last call.
    std::vector<std::string> take_log() {
        std::vector<std::string> out = std::move(*log);
        log->clear();
        return out;
    }
};

// Threads of this process. A joined thread may still be listed for a moment, so with `expected`
// it waits until the count comes to that.
std::size_t thread_count(std::size_t expected = 0) {
    std::size_t n = 0;
    velquin::testing::wait_until([&] {
        n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return expected == 0 || n == expected;
    });
    return n;
}

std::vector<std::string> parts_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.parts();
    }
    ADD_FAILURE() << "no runtime error";
    return {};
}

TEST(ModelTest, GestureDefinitions) {
    World w;
    const ModuleNamesView names = w.model.get_module_names();  // live
    w.model.add_module("hand", (*w.hand.kind)());
    EXPECT_TRUE(names.contains("hand"));
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    // The first definition of a name wins, whatever module or primitives a later call names.
    w.model.add_module("body", (*w.hand.kind)());
    w.model.add_gesture("body", "pinch", {{"q", true}});
    w.model.add_gesture("hand", "pinch", {{"q", true}});
    EXPECT_EQ(w.model.gesture_to_module().at("pinch"), "hand");
    EXPECT_EQ(w.model.modules().at("hand")->get_currently_used_primitives(), NameSet{"p"});
    EXPECT_TRUE(w.model.modules().at("body")->get_currently_used_primitives().empty());

    // An unknown module fails first, even for a known gesture name.
    EXPECT_EQ(parts_of([&] { w.model.add_gesture("speech", "pinch", {}); }),
              (std::vector<std::string>{"speech", " module not found. Attempt to add a gesture ",
                                        "pinch", " to invalid module"}));
    EXPECT_EQ(parts_of([&] { w.model.remove_gesture("wave"); }),
              std::vector<std::string>{
                  "Attempt to remove a gesture that has not been added to the Module: wave"});

    // Replacing a module keeps its place in the visiting order.
    w.model.add_module("hand", (*w.hand.kind)());
    EXPECT_EQ(w.model.get_module_names().to_vector(), (std::vector<std::string>{"hand", "body"}));
}

TEST(ModelTest, EventNameErrors) {
    World w;
    w.add("E", w.event("E", {}));
    w.take_log();
    EXPECT_EQ(parts_of([&] { w.add("E", w.event("E2", {})); }),
              std::vector<std::string>{
                  "attempt to add an event to the module that has already been added: E"});
    // The rejected event had been set up already.
    EXPECT_EQ(w.take_log(), std::vector<std::string>{"E2:set_up"});
    EXPECT_EQ(parts_of([&] { w.model.switch_events({"F"}, {}); }),
              std::vector<std::string>{
                  "attempt to remove an event to the module that has not been added: F"});
}

TEST(ModelTest, SwitchingEventsKeepsSharedGesturesAndSweepsUnusedOnes) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.model.add_gesture("hand", "fist", {{"q", true}});
    auto old_event = w.event("E", {"pinch", "fist"});
    w.add("E", old_event);
    w.hand.shown["Left"] = {{"p", true}};
    w.run();
    ASSERT_EQ(w.model.active_gestures().size(), 1u);
    GesturePtr pinch = *w.model.active_gestures().begin();
    w.take_log();

    // Same name removed and added: the old one goes first; the new one learns of the active
    // gesture; "fist" has no event left and is swept away, "pinch" stays.
    auto new_event = w.event("E", {"pinch"});
    w.model.switch_events({"E"}, EventMap{{"E", new_event}});
    EXPECT_EQ(w.take_log(), (std::vector<std::string>{"E:force_deactivate", "E:set_up",
                                                       "E:activated:pinch"}));
    EXPECT_EQ(w.model.events().at("E"), new_event);
    EXPECT_TRUE(w.model.active_events().count(new_event));
    EXPECT_FALSE(w.model.gesture_to_module().count("fist"));
    EXPECT_EQ(w.model.modules().at("hand")->get_currently_used_primitives(), NameSet{"p"});
    EXPECT_TRUE(w.model.active_gestures().count(pinch));

    // The last event goes: the gesture goes, and the module with it; the active instance stays
    // until its own update ends it, and then nobody is told.
    w.model.switch_events({"E"}, {});
    EXPECT_FALSE(w.model.get_module_names().contains("hand"));
    EXPECT_TRUE(w.model.gesture_to_events().empty());
    EXPECT_TRUE(w.model.active_gestures().count(pinch));
    EXPECT_EQ(parts_of([&] { w.model.add_gesture("hand", "pinch", {}); }).at(0), "hand");
    w.take_log();
    w.run();  // the tracker was reset: the gesture ends
    EXPECT_TRUE(w.model.active_gestures().empty());
    EXPECT_EQ(w.take_log(), std::vector<std::string>{});
    EXPECT_EQ(pinch->get_frames_held(), 2);
}

TEST(ModelTest, AnAddedEventIsToldOfEveryActiveGestureAndMayStartActive) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.add("keeper", w.event("keeper", {"pinch"}));
    w.hand.shown["Left"] = {{"p", true}};
    w.run();
    w.take_log();

    auto other = w.event("other", {"wave"});
    w.add("other", other);
    EXPECT_EQ(w.take_log(), (std::vector<std::string>{"other:set_up", "other:activated:pinch"}));
    EXPECT_FALSE(w.model.active_events().count(other));

    auto eager = w.event("eager", {});
    eager->state_override = [] { return true; };
    w.add("eager", eager);
    EXPECT_TRUE(w.model.active_events().count(eager));
}

TEST(ModelTest, AnEventWhoseGestureNoModuleDefinesEndsTheSweep) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    // The sweep visits names in first-use order: "a_undefined" before "pinch".
    w.add("E", w.event("E", {"a_undefined", "pinch"}));
    EXPECT_EQ(parts_of([&] { w.model.switch_events({"E"}, {}); }),
              std::vector<std::string>{
                  "Attempt to remove a gesture that has not been added to the Module: "
                  "a_undefined"});
    EXPECT_TRUE(w.model.gesture_to_events().count("a_undefined"));
    EXPECT_TRUE(w.model.gesture_to_module().count("pinch"));

    // Once the name is defined, an empty switch sweeps what the failed one left.
    w.model.add_gesture("hand", "a_undefined", {{"q", true}});
    w.model.switch_events({}, {});
    EXPECT_TRUE(w.model.gesture_to_events().empty());
    EXPECT_TRUE(w.model.gesture_to_module().empty());
    EXPECT_FALSE(w.model.get_module_names().contains("hand"));
}

TEST(ModelTest, FrameOrderAsEventsSeeIt) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    auto e = w.event("E", {"pinch"});
    std::vector<Value> fired;
    e->set_trigger_functions({{"fire", [&](const std::vector<Value>& args) { fired = args; }}});
    w.add("E", e);
    w.take_log();

    // A new gesture: notice (no stored position yet), first update, then the event's update in
    // the same frame, which can read the newest position.
    w.hand.shown["Left"] = {{"p", true}};
    w.run();
    EXPECT_EQ(w.take_log(), (std::vector<std::string>{"E:activated:pinch", "E:update"}));
    EXPECT_EQ(fired, std::vector<Value>{"pinch"});
    GesturePtr g = e->held().at(0);
    EXPECT_EQ(g->get_frames_held(), 1);

    w.run();
    EXPECT_EQ(w.take_log(), std::vector<std::string>{"E:update"});
    EXPECT_EQ(g->get_frames_held(), 2);

    // The gesture ends: deactivation notice after its update, and the event, now false, is not
    // updated.
    w.hand.shown["Left"] = {{"p", false}};
    w.run();
    EXPECT_EQ(w.take_log(), std::vector<std::string>{"E:deactivated:pinch"});
    EXPECT_TRUE(w.model.active_gestures().empty());
    EXPECT_TRUE(w.model.active_events().empty());
    EXPECT_EQ(g->get_frames_held(), 3);
}

// A gesture that ends at its first update.
struct OneFrameGesture : Gesture {
    OneFrameGesture(const std::string& n, PositionChecker c, TrackerPtr t)
        : Gesture(n, std::move(c), std::move(t)) {}
    bool update() override {
        _record_position();
        return false;
    }
};

TEST(ModelTest, AGestureActivatedAndEndedInOneFrame) {
    World w;
    Modality blink("ProbeBlink", {"Left"}, gesture_class<OneFrameGesture>());
    w.model.add_module("blink", (*blink.kind)());
    w.model.add_gesture("blink", "blink", {{"p", true}});
    auto e = w.event("E", {"blink"});
    w.add("E", e);
    w.take_log();
    blink.shown["Left"] = {{"p", true}};
    w.run();
    // True only between the two notices: never updated.
    EXPECT_EQ(w.take_log(),
              (std::vector<std::string>{"E:activated:blink", "E:deactivated:blink"}));
    EXPECT_EQ(e->updates, 0);
    EXPECT_TRUE(w.model.active_events().empty());
}

TEST(ModelTest, AnEventFalseAfterItsUpdateLeavesUntilANoticeMakesItTrue) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    auto e = w.event("E", {"pinch"});
    bool state = true;
    e->state_override = [&] { return state; };
    w.add("E", e);
    state = false;  // false right after its next update
    w.run();
    EXPECT_EQ(e->updates, 1);
    EXPECT_TRUE(w.model.active_events().empty());
    w.run();
    EXPECT_EQ(e->updates, 1);
    state = true;
    w.hand.shown["Left"] = {{"p", true}};
    w.take_log();
    w.run();
    EXPECT_EQ(w.take_log(), (std::vector<std::string>{"E:activated:pinch", "E:update"}));
    EXPECT_EQ(e->updates, 2);
}

TEST(ModelTest, WithoutModulesEventsAreStillUpdated) {
    World w;
    auto e = w.event("E", {});
    e->state_override = [] { return true; };
    w.add("E", e);
    RawData data = w.run();
    EXPECT_TRUE(data.get_bodyparts().empty());
    EXPECT_EQ(e->updates, 1);
}

TEST(ModelTest, OneModuleRunsOnTheCallingThreadWithTheFrameItself) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.hand.shown["Right"] = {{"p", true}};
    RawData data = w.run();
    ASSERT_EQ(w.hand.images.size(), 1u);
    EXPECT_EQ(w.hand.images[0], &w.frame);
    EXPECT_EQ(w.hand.threads[0], std::this_thread::get_id());
    EXPECT_EQ(data.get_bodyparts(), std::vector<std::string>{"Right"});
}

TEST(ModelTest, AnErrorOfTheOnlyModuleLeavesTheFrameAtOnce) {
    World w;
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    auto e = w.event("E", {"pinch"});
    e->state_override = [] { return true; };
    w.add("E", e);
    w.hand.shown["Left"] = {{"p", true}};
    w.hand.fail = [] { throw RuntimeError("detector failed"); };
    EXPECT_THROW(w.run(), RuntimeError);
    EXPECT_TRUE(w.model.active_gestures().empty());
    EXPECT_EQ(e->updates, 0);
}

TEST(ModelTest, SeveralModulesRunOnThreadsOfTheirOwnWithTheirOwnCopies) {
    World w;
    Modality body("ProbeBody", {"body"});
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_module("body", (*body.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.model.add_gesture("body", "squat", {{"q", true}});
    w.hand.shown["Left"] = {{"p", true}};
    body.shown["body"] = {{"q", true}};
    RawData data = w.run();

    ASSERT_EQ(w.hand.images.size(), 1u);
    ASSERT_EQ(body.images.size(), 1u);
    const uchar* original = w.frame.data;
    EXPECT_NE(w.hand.pixels[0], original);
    EXPECT_NE(body.pixels[0], original);
    EXPECT_NE(w.hand.pixels[0], body.pixels[0]);
    EXPECT_NE(w.hand.threads[0], std::this_thread::get_id());
    EXPECT_EQ(w.hand.threads[0], w.model.worker_id("hand"));
    EXPECT_EQ(body.threads[0], w.model.worker_id("body"));
    EXPECT_NE(w.hand.threads[0], body.threads[0]);
    EXPECT_EQ(data.get_bodyparts(), (std::vector<std::string>{"Left", "body"}));
    EXPECT_EQ(w.model.active_gestures().size(), 2u);

    // The same workers serve the next frame, each with a new RawData of its own.
    body.shown.clear();
    data = w.run();
    ASSERT_EQ(w.hand.threads.size(), 2u);
    EXPECT_EQ(w.hand.threads[1], w.hand.threads[0]);
    EXPECT_EQ(body.threads[1], body.threads[0]);
    EXPECT_EQ(data.get_bodyparts(), std::vector<std::string>{"Left"});
}

TEST(ModelTest, WorkersLiveAsLongAsTheirModules) {
    const std::size_t before = thread_count();
    {
        World w;
        Modality body("ProbeBody", {"body"});
        w.model.add_module("hand", (*w.hand.kind)());
        w.model.add_module("body", (*body.kind)());
        EXPECT_EQ(thread_count(before + 2), before + 2);
        const std::thread::id hand_worker = w.model.worker_id("hand");
        EXPECT_NE(hand_worker, std::thread::id());

        // A replaced module gets a new worker; the old one is gone.
        w.model.add_module("hand", (*w.hand.kind)());
        EXPECT_NE(w.model.worker_id("hand"), hand_worker);
        EXPECT_EQ(thread_count(before + 2), before + 2);

        // A module dropped with its last gesture takes its worker along.
        w.model.add_gesture("hand", "pinch", {{"p", true}});
        w.add("E", w.event("E", {"pinch"}));
        w.model.switch_events({"E"}, {});
        EXPECT_FALSE(w.model.get_module_names().contains("hand"));
        EXPECT_EQ(w.model.worker_id("hand"), std::thread::id());
        EXPECT_EQ(thread_count(before + 1), before + 1);
    }
    EXPECT_EQ(thread_count(before), before);
}

TEST(ModelTest, AModuleMayKeepTheFrameItWasGiven) {
    World w;
    Modality body("ProbeBody", {"body"});
    std::vector<cv::Mat> kept;
    *body.detect = [&](RawData&, const cv::Mat& image) { kept.push_back(image); };
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_module("body", (*body.kind)());
    w.model.add_gesture("body", "squat", {});
    w.run();
    w.frame.setTo(cv::Scalar(1, 2, 3));
    w.run();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(kept[1].at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(ModelTest, CopiesHoldTheFramesPixels) {
    World w;
    Modality body("ProbeBody", {"body"});
    bool same = false;
    *body.detect = [&](RawData&, const cv::Mat& image) {
        same = image.size() == w.frame.size() && image.type() == w.frame.type() &&
               cv::countNonZero(cv::Mat(image != w.frame).reshape(1)) == 0;
    };
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_module("body", (*body.kind)());
    w.model.add_gesture("body", "squat", {});
    w.run();
    EXPECT_TRUE(same);
}

// A body module before the hand module, each with one gesture.
void add_body_beside_hand(World& w, Modality& body) {
    w.model.add_module("body", (*body.kind)());
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.model.add_gesture("body", "squat", {{"q", true}});
}

TEST(ModelTest, AFailingWorkerEndsOnlyItselfAndIsReported) {
    World w;
    Modality body("ProbeBody", {"body"});
    add_body_beside_hand(w, body);
    w.hand.shown["Left"] = {{"p", true}};
    body.shown["body"] = {{"q", true}};
    body.fail = [] { throw ValueError("pose model broke"); };

    ::testing::internal::CaptureStderr();
    RawData data = w.run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("body"), std::string::npos) << err;
    EXPECT_NE(err.find("pose model broke"), std::string::npos) << err;

    // The failed module's landmarks added before the error are there; its gestures are not.
    EXPECT_EQ(data.get_bodyparts(), (std::vector<std::string>{"body", "Left"}));
    ASSERT_EQ(w.model.active_gestures().size(), 1u);
    EXPECT_EQ((*w.model.active_gestures().begin())->get_name(), "pinch");

    // Its worker carries on with the next frame.
    body.fail = nullptr;
    w.run();
    EXPECT_EQ(w.model.active_gestures().size(), 2u);
}

// A thread the system refused is no failure of one frame: it reaches the frame's caller, after
// every worker has finished, and the next frame runs as usual.
TEST(ModelTest, AThreadRefusedInAWorkerReachesTheCaller) {
    World w;
    Modality body("ProbeBody", {"body"});
    add_body_beside_hand(w, body);
    body.fail = [] { throw ThreadRefusal{"Could not start the inference threads of the pose tracker", "no"}; };
    ::testing::internal::CaptureStderr();
    try {
        w.run();
        ADD_FAILURE() << "no error";
    } catch (const ThreadRefusal& e) {
        EXPECT_EQ(std::string(e.what()), "Could not start the inference threads of the pose tracker: no");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    body.fail = nullptr;
    EXPECT_NO_THROW(w.run());
}

TEST(ModelTest, ThePathFollowsTheNumberOfModulesNotWhetherTheyAreActive) {
    World w;
    Modality idle("ProbeIdle", {"body"});
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_module("idle", (*idle.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.run();
    ASSERT_EQ(w.hand.threads.size(), 1u);
    EXPECT_NE(w.hand.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(idle.images.empty());
}

TEST(ModelTest, TwoModulesReportingOneBodyPartStopTheFrameAfterTheModuleStep) {
    World w;
    Modality twin("ProbeTwin", {"Left"});
    w.model.add_module("hand", (*w.hand.kind)());
    w.model.add_module("twin", (*twin.kind)());
    w.model.add_gesture("hand", "pinch", {{"p", true}});
    w.model.add_gesture("twin", "twin_pinch", {{"p", true}});
    auto e = w.event("E", {"pinch", "twin_pinch"});
    e->state_override = [] { return true; };
    w.add("E", e);
    w.hand.shown["Left"] = {{"p", true}};
    twin.shown["Left"] = {{"p", true}};
    w.take_log();

    EXPECT_EQ(parts_of([&] { w.run(); }),
              std::vector<std::string>{
                  "Attempt to combine two RawData instances that contain the same body parts"});
    // Both modules ran; nothing was activated and neither later step ran.
    EXPECT_EQ(w.hand.images.size(), 1u);
    EXPECT_EQ(twin.images.size(), 1u);
    EXPECT_TRUE(w.model.active_gestures().empty());
    EXPECT_EQ(e->updates, 0);
    EXPECT_TRUE(w.take_log().empty());
}

}  // namespace
