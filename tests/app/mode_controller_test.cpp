// The mode controller and the event mapper on their own, over a data folder with modes, events
// and gestures of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_fixtures.hpp"
#include "core/errors.hpp"
#include "event_mapper.hpp"
#include "mode_controller.hpp"
#include "platform/recording.hpp"
#include "program.hpp"
#include "tools/display_element.hpp"

using namespace velquin;
using velquin::testing::AppDataDir;
using velquin::testing::FakeWindow;

namespace {

// Rewrites four JSON files of a data folder on top of the shipped ones and then lets
// ModeController read them. Mode one (t_move, t_left) is stored as the mode to start in, two swaps
// t_left for t_right, and idle_t has no events.
struct Modes {
    AppDataDir data;
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    velquin::testing::ScriptedHands hands;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();

    // Read while the members are set up, so after data exists and before the constructor's body
    // writes config.json. The destructor needs this unchanged copy.
    const Value shipped_config = data.read_json("config.json");

    // Takes a Value and not a bool, so that a test can store text, numbers, arrays or null under
    // show_mode_name.
    explicit Modes(Value show_mode_name = true) {
        // Before the files are changed: the start checks every mode against the shipped files.
        load_program();
        Value config = shipped_config;
        config["general"]["view"]["show_mode_name"] = show_mode_name;
        data.write_json("config.json", config);
        Value gestures = data.read_json("gestures.json");
        gestures["hand"]["t_pinch"] = {{"index_pinched", true}};
        data.write_json("gestures.json", gestures);
        Value events = data.read_json("events.json");
        // The click events differ in nothing but the DesktopMouse function they call, so t_left
        // and t_right share the gesture t_pinch and the handler.
        auto click = [](const char* function) {
            return Value{{"type", "ClickPressEvent"},
                         {"args", {{"gesture_type", "t_pinch"}}},
                         {"triggers", {{"click", {"DesktopMouse", function}}}},
                         {"bodypart_names_to_type", {{"Right", "hand"}}}};
        };
        events["t_move"] = {{"type", "HandActiveEvent"},
                            {"args", Value::object()},
                            {"triggers", {{"move", {"DesktopMouse", "move_cursor"}}}},
                            {"bodypart_names_to_type", {{"Right", "hand"}}}};
        events["t_left"] = click("left_click");
        events["t_right"] = click("right_click");
        // No mode lists t_bad_args or t_bad_handler, so they are met only when a test adds them to
        // the mapper by name.
        events["t_bad_args"] = click("left_click");
        events["t_bad_args"]["args"]["frames_nr"] = 2;
        events["t_bad_handler"] = click("left_click");
        events["t_bad_handler"]["triggers"]["click"] = {"Mice", "left_click"};
        data.write_json("events.json", events);
        Value modes = data.read_json("mode_controller.json");
        modes["modes"]["one"] = {"t_move", "t_left"};
        modes["modes"]["two"] = {"t_move", "t_right"};
        modes["modes"]["idle_t"] = Value::array();
        // The successor used when the next mode is asked for without a name: from one the
        // controller goes to two.
        modes["iteration_order"]["one"] = "two";
        modes["current_mode"] = "one";
        data.write_json("mode_controller.json", modes);
        ModeController::load();  // this fixture's show_mode_name
    }
    // The body of a destructor runs before the members go, so the data folder can still be written
    // and read here.
    ~Modes() {
        // Later tests of the process read the shipped value again.
        data.write_json("config.json", shipped_config);
        ModeController::load();
    }

    std::unique_ptr<View> hidden_view() const {
        return std::make_unique<View>(true, true, ConfigReader{}, window);
    }
    // What the view draws into a grey frame (the name is written in black).
    static cv::Mat drawn(View& view) {
        // Size, type and grey level are those of name_shown, since the two frames are compared
        // pixel by pixel.
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        view.draw_display_elements(frame);
        return frame;
    }
    // What the mode-name overlay draws for `name`.
    static cv::Mat name_shown(const std::string& name) {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        // Builds the overlay element directly, without a controller or a view, so its picture can
        // serve as the expected one.
        auto element = make_display_element("ActiveModeNameElement", Value::object(), shared_config());
        element->update({{"name", name}});
        element->update_display(frame);
        return frame;
    }
    // The infinity norm of a difference is its largest absolute value, so it is 0 only when every
    // channel of every pixel agrees; one channel off by 1 already gives 1. Both frames must have
    // the same size and type.
    static bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }
};

// Compares pictures and not just element names, because the element keeps the name
// active_mode_name whichever mode it shows. The switches run from one to two, then to idle_t, then
// to a mode that does not exist.
TEST(ModeControllerTest, TheModeNameIsShownAtStartAndAfterEachSwitchThatHappens) {
    Modes m;
    Model model;
    auto view = m.hidden_view();
    ModeController controller(model, *view);
    EXPECT_EQ(view->display_element_names(), std::vector<std::string>{"active_mode_name"});
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("one")));
    // If both names gave the same picture, the comparisons in this test would hold even with the
    // wrong name on show, so the test stops here in that case.
    ASSERT_FALSE(Modes::same(Modes::name_shown("one"), Modes::name_shown("two")));

    // Without a name the request goes to the successor of one, which is two. The switch itself is
    // made by change_mode_if_needed().
    controller.set_next_mode();
    controller.change_mode_if_needed();
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("two")));

    // A mode holding "idle" is shown, though not saved.
    controller.set_next_mode("idle_t");
    controller.change_mode_if_needed();
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("idle_t")));
    // The file still names two, stored by the switch before this one.
    EXPECT_EQ(m.data.read_json("mode_controller.json")["current_mode"], "two");

    // A failed switch shows nothing new.
    controller.set_next_mode("no_such_mode");
    try {
        controller.change_mode_if_needed();
        // ADD_FAILURE records the failure and goes on, where FAIL would return from the test and
        // leave out close().
        ADD_FAILURE() << "an unknown mode was switched to";
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "mode_controller.json: no mode named no_such_mode");
    }
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("idle_t")));
    controller.set_next_mode("idle_t");
    controller.close();
}

// The check of current_mode() is what gives the empty element list its meaning: the switch to two
// did happen and still pushed no name.
TEST(ModeControllerTest, WithoutShowModeNameNothingIsPushed) {
    Modes m(false);
    Model model;
    auto view = m.hidden_view();
    ModeController controller(model, *view);
    controller.set_next_mode("two");
    controller.change_mode_if_needed();
    EXPECT_EQ(controller.current_mode(), "two");
    EXPECT_TRUE(view->display_element_names().empty());
    controller.close();
}

// The switch is read for its truth, whatever the value.
TEST(ModeControllerTest, ShowModeNameIsTakenByItsTruth) {
    // Each round builds a fixture of its own, which stores the value and loads it, and puts the
    // shipped value back at its end. The array counts as true because it has an element, even
    // though that element is 0.
    for (const Value& on : {Value("yes"), Value(1), Value::array({0})}) {
        Modes m(on);
        EXPECT_TRUE(ModeController::SHOW_MODE_NAME()) << on;
    }
    // Empty text, zero, empty containers, null and false all switch the name off.
    for (const Value& off : {Value(""), Value(0.0), Value::array(), Value::object(), Value(nullptr), Value(false)}) {
        Modes m(off);
        EXPECT_FALSE(ModeController::SHOW_MODE_NAME()) << off;
    }
}

// A setting that only a hand zoom event reads may be missing at start: moving to a mode with one
// is refused, naming the key, and the mode in force goes on.
TEST(ModeControllerTest, AZoomWithoutItsSettingIsRefusedWhenItsModeIsMovedTo) {
    Modes m;
    Value config = m.data.read_json("config.json");
    // Erased after the fixture has run load_program(), so the start-up checks still saw the
    // complete settings.
    config["events"]["zoom"].erase("movement_threshold");
    m.data.write_json("config.json", config);
    Value modes = m.data.read_json("mode_controller.json");
    // Shares t_move with mode one, so desktop_zoom is the only event that the switch has to add.
    modes["modes"]["zooming"] = {"t_move", "desktop_zoom"};
    m.data.write_json("mode_controller.json", modes);
    Model model;
    auto view = m.hidden_view();
    ModeController controller(model, *view);
    controller.set_next_mode("zooming");
    try {
        controller.change_mode_if_needed();
        ADD_FAILURE() << "the zoom was built without its setting";
    } catch (const KeyError& e) {
        // The message runs from the outside in: the events file, the event, the config file, then
        // the path of the key with its levels joined by slashes.
        EXPECT_STREQ(e.what(), "events.json: event desktop_zoom: config.json: events/zoom/movement_threshold is missing");
    }
    EXPECT_EQ(controller.current_mode(), "one");
    controller.close();
}

// Sets up the event mapper without a mode controller. The base class comes first, so the files are
// in place before the members are built, and the members are in order of need: handlers refers to
// view and requests, and mapper to handlers.
struct Mapper : Modes {
    Model model;
    std::unique_ptr<View> view = hidden_view();
    std::vector<std::optional<std::string>> requests;
    // Mode requests made by handlers are collected here and not carried out, as no controller is
    // present.
    GestureEventHandlers handlers{[this](const std::optional<std::string>& mode) { requests.push_back(mode); },
                                  *view};
    EventMapper mapper{handlers};

    // The second argument of switch_events_in_model names the events to take out and the third
    // those to put in, so add and remove each leave one of them empty.
    void add(const NameSet& names) { mapper.switch_events_in_model(model, {}, names); }
    void remove(const NameSet& names) { mapper.switch_events_in_model(model, names, {}); }
};

TEST(EventMapperTest, EventsNamingOneHandlerShareItsObjectAcrossSwitches) {
    Mapper m;
    m.add({"t_move", "t_left"});
    // DesktopMouse is listed once although both events name it, and MonitorTracker is listed
    // although neither does.
    EXPECT_EQ(m.handlers.created_objects(), (std::vector<std::string>{"MonitorTracker", "DesktopMouse"}));
    m.remove({"t_left"});
    m.add({"t_right"});
    // Taking out t_left and adding t_right created no further object: t_right uses the
    // DesktopMouse made for the first two events.
    EXPECT_EQ(m.handlers.created_objects(), (std::vector<std::string>{"MonitorTracker", "DesktopMouse"}));
    m.remove({"t_move", "t_right"});
}

TEST(EventMapperTest, AnEventAddedAgainIsBuiltAnew) {
    Mapper m;
    m.add({"t_left"});
    // Kept past the removal, so that the event built by the second add can be compared with it by
    // identity and not by content.
    const EventPtr first = m.model.events().at("t_left");
    m.remove({"t_left"});
    EXPECT_FALSE(m.model.events().count("t_left"));
    m.add({"t_left"});
    ASSERT_TRUE(m.model.events().count("t_left"));
    EXPECT_NE(m.model.events().at("t_left"), first);
    m.remove({"t_left"});
}

TEST(EventMapperTest, AMissingNameFailsBeforeAnythingReachesTheModel) {
    Mapper m;
    m.add({"t_move"});
    // A copy and not a reference, because the map in the model could change under the comparison
    // below.
    const auto gestures_before = m.model.gesture_to_module();
    try {
        // "t_left" is built first and would bring t_pinch with it.
        m.add({"t_left", "zz_not_defined"});
        FAIL() << "the missing event was accepted";
    } catch (const KeyError& e) {
        // The mapper reports the bare event name. The file and the mode are named by the error
        // that a mode switch gives.
        EXPECT_EQ(e.parts(), std::vector<std::string>{"zz_not_defined"});
    }
    EXPECT_EQ(m.model.events().size(), 1u);
    EXPECT_TRUE(m.model.events().count("t_move"));
    EXPECT_EQ(m.model.gesture_to_module(), gestures_before);
    m.remove({"t_move"});
}

TEST(EventMapperTest, ADefinitionThatCannotBeBuiltIsNamedWithItsFile) {
    Mapper m;
    // Each row pairs an event with the parts its error must carry: where the definition stands,
    // what is wrong, and the name at fault.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"t_bad_args",
         {"events.json: event t_bad_args:", "ClickPressEvent takes no argument named:", "frames_nr"}},
        {"t_bad_handler",
         {"events.json: event t_bad_handler:", "Attempt to get an undefined event handler:", "Mice"}},
    };
    for (const auto& [name, parts] : cases) {
        SCOPED_TRACE(name);
        try {
            m.add({name});
            FAIL() << "the event was built";
        } catch (const Error& e) {
            EXPECT_EQ(e.parts(), parts);
        }
        // One mapper serves both rows, so a half-built event left by the first would show up here.
        EXPECT_TRUE(m.model.events().empty());
    }
}

}  // namespace

namespace {

// Events that a mode cannot be made of, written once the program's start-up checks have run, as
// an events editor of the facade would while the system is stopped.
struct RefusedEvents : Modes {
    // The base constructor has already run its checks and written its own events, so t_left is
    // there to be copied and nothing checks what is added now.
    RefusedEvents() {
        Value gestures = data.read_json("gestures.json");
        gestures["head"]["z_nod"] = {{"index_pinched", true}};
        data.write_json("gestures.json", gestures);
        Value events = data.read_json("events.json");
        // The level_change trigger hands one value to its function, which makes the number and the
        // kind of that function's arguments the thing under test.
        auto palm = [](const char* handler, const char* function) {
            return Value{{"type", "PalmHeightChangeEvent"},
                         {"args", Value::object()},
                         {"triggers", {{"level_change", {handler, function}}}},
                         {"bodypart_names_to_type", {{"Right", "hand"}}}};
        };
        // ModeChange takes no value; a palm height passes its level.
        events["t_palm_mode"] = palm("ModeChange", "one");
        // Takes one value, but not a level: refused only when the event's set-up calls it.
        events["a_palm_nose"] = palm("NoseBox", "show_nose_box");
        // The assignment copies the definition, so changing the gesture of t_nod leaves t_left
        // with t_pinch.
        events["t_nod"] = events["t_left"];
        events["t_nod"]["args"]["gesture_type"] = "z_nod";
        data.write_json("events.json", events);
    }
};

// The same parts as Mapper in the same order of need, but over the events that get refused, and
// with mode requests dropped.
struct RefusingMapper : RefusedEvents {
    Model model;
    std::unique_ptr<View> view = hidden_view();
    GestureEventHandlers handlers{[](const std::optional<std::string>&) {}, *view};
    EventMapper mapper{handlers};

    // A snapshot of the model by name. The defaulted comparison needs all four lists to agree in
    // content and in order.
    struct State {
        std::vector<std::string> events, modules, gestures, indexed;
        bool operator==(const State&) const = default;
    };
    State state() const {
        State s;
        for (const auto& [name, _] : model.events()) s.events.push_back(name);
        for (const auto& [name, _] : model.modules()) s.modules.push_back(name);
        for (const auto& [name, _] : model.gesture_to_module()) s.gestures.push_back(name);
        // A gesture whose list of users is empty is left out, so an entry that stays behind
        // without users counts the same as no entry.
        for (const auto& [name, users] : model.gesture_to_events())
            if (!users.empty()) s.indexed.push_back(name);
        return s;
    }
};

// Each row asks for a switch that fails at a different point, and the model must show the same
// names afterwards. The third row is the hardest: its running events are already out when the
// set-up fails, so they have to be put back.
TEST(EventMapperTest, ARefusedSwitchLeavesTheModelAsItWas) {
    struct Case {
        const char* what;
        NameSet running, refused;
        std::string message;
    };
    const Case cases[] = {
        {"a trigger that cannot take the values", {"t_move"}, {"t_left", "t_palm_mode"},
         "events.json: event t_palm_mode: trigger level_change passes 1 argument to ModeChange one, which takes 0 "
         "arguments"},
        // t_pinch's module is made and its gesture defined before z_nod is met.
        {"a gesture of a section without a module", {}, {"t_left", "t_nod"}, "head"},
        {"a set-up that fails after the running events went", {"t_move", "t_right"}, {"a_palm_nose", "t_left"},
         "update_nose_box(): argument 'nose_point' must be a pair of numbers, got 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingMapper m;
        m.mapper.switch_events_in_model(m.model, {}, c.running);
        const auto before = m.state();
        ::testing::internal::CaptureStderr();
        try {
            // One call takes out the running events and puts in the refused ones, as a mode change
            // does.
            m.mapper.switch_events_in_model(m.model, c.running, c.refused);
            FAIL() << "the switch happened";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // Nothing may be printed on the way back either, for example by an event that is taken out
        // or set up again.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(m.state() == before);
        for (const auto& name : c.running) EXPECT_TRUE(m.model.events().count(name)) << name;
        // The running events work on: the next switch and the removal of every event.
        m.mapper.switch_events_in_model(m.model, {}, {"t_left"});
        // Listed anew, because t_left has joined the events that were running.
        const auto live = m.state().events;
        m.mapper.switch_events_in_model(m.model, NameSet(live.begin(), live.end()), {});
        EXPECT_TRUE(m.model.events().empty());
        // With the last event gone its modules go too, so the refused switch has left none behind.
        EXPECT_TRUE(m.model.modules().empty());
    }
}

// The start-up check compares the number of values a trigger passes with the number its function
// takes, without setting up the events.
TEST(EventMapperTest, StartUpRefusesATriggerThatCannotTakeItsValues) {
    RefusedEvents data;
    EventEditor events;
    try {
        check_events_file_triggers(events, GestureEvents());
        FAIL() << "the events file was accepted";
    } catch (const TypeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{
                                 "events.json: event t_palm_mode:",
                                 "trigger level_change passes 1 argument to ModeChange one, which takes 0 arguments"}));
    }
    // The shipped events, and names that are told only when a mode uses them (t_bad_handler).
    Value file = data.data.read_json("events.json");
    // a_palm_nose stays in the file and is accepted: show_nose_box takes one value and gets one.
    // That a level is the wrong kind of value shows only when the event is set up.
    file.erase("t_palm_mode");
    data.data.write_json("events.json", file);
    EventEditor fixed;
    EXPECT_NO_THROW(check_events_file_triggers(fixed, GestureEvents()));
}

}  // namespace
