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

struct Modes {
    AppDataDir data;
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    velquin::testing::ScriptedHands hands;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();

    const Value shipped_config = data.read_json("config.json");

    explicit Modes(bool show_mode_name = true) {
        Value config = shipped_config;
        config["general"]["view"]["show_mode_name"] = show_mode_name;
        data.write_json("config.json", config);
        Value gestures = data.read_json("gestures.json");
        gestures["hand"]["t_pinch"] = {{"index_pinched", true}};
        data.write_json("gestures.json", gestures);
        Value events = data.read_json("events.json");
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
        events["t_bad_args"] = click("left_click");
        events["t_bad_args"]["args"]["frames_nr"] = 2;
        events["t_bad_handler"] = click("left_click");
        events["t_bad_handler"]["triggers"]["click"] = {"Mice", "left_click"};
        data.write_json("events.json", events);
        Value modes = data.read_json("mode_controller.json");
        modes["modes"]["one"] = {"t_move", "t_left"};
        modes["modes"]["two"] = {"t_move", "t_right"};
        modes["modes"]["idle_t"] = Value::array();
        modes["iteration_order"]["one"] = "two";
        modes["current_mode"] = "one";
        data.write_json("mode_controller.json", modes);
        load_program();
        ModeController::load();  // this fixture's show_mode_name
    }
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
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        view.draw_display_elements(frame);
        return frame;
    }
    // What the mode-name overlay draws for `name`.
    static cv::Mat name_shown(const std::string& name) {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        auto element = make_display_element("ActiveModeNameElement", Value::object(), shared_config());
        element->update({{"name", name}});
        element->update_display(frame);
        return frame;
    }
    static bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }
};

TEST(ModeControllerTest, TheModeNameIsShownAtStartAndAfterEachSwitchThatHappens) {
    Modes m;
    Model model;
    auto view = m.hidden_view();
    ModeController controller(model, *view);
    EXPECT_EQ(view->display_element_names(), std::vector<std::string>{"active_mode_name"});
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("one")));
    ASSERT_FALSE(Modes::same(Modes::name_shown("one"), Modes::name_shown("two")));

    controller.set_next_mode();
    controller.change_mode_if_needed();
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("two")));

    // A mode holding "idle" is shown, though not saved.
    controller.set_next_mode("idle_t");
    controller.change_mode_if_needed();
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("idle_t")));
    EXPECT_EQ(m.data.read_json("mode_controller.json")["current_mode"], "two");

    // A failed switch shows nothing new.
    controller.set_next_mode("no_such_mode");
    try {
        controller.change_mode_if_needed();
        ADD_FAILURE() << "an unknown mode was switched to";
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "mode_controller.json: no mode named no_such_mode");
    }
    EXPECT_TRUE(Modes::same(Modes::drawn(*view), Modes::name_shown("idle_t")));
    controller.set_next_mode("idle_t");
    controller.close();
}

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

struct Mapper : Modes {
    Model model;
    std::unique_ptr<View> view = hidden_view();
    std::vector<std::optional<std::string>> requests;
    GestureEventHandlers handlers{[this](const std::optional<std::string>& mode) { requests.push_back(mode); },
                                  *view};
    EventMapper mapper{handlers};

    void add(const NameSet& names) { mapper.switch_events_in_model(model, {}, names); }
    void remove(const NameSet& names) { mapper.switch_events_in_model(model, names, {}); }
};

TEST(EventMapperTest, EventsNamingOneHandlerShareItsObjectAcrossSwitches) {
    Mapper m;
    m.add({"t_move", "t_left"});
    EXPECT_EQ(m.handlers.created_objects(), (std::vector<std::string>{"MonitorTracker", "DesktopMouse"}));
    m.remove({"t_left"});
    m.add({"t_right"});
    EXPECT_EQ(m.handlers.created_objects(), (std::vector<std::string>{"MonitorTracker", "DesktopMouse"}));
    m.remove({"t_move", "t_right"});
}

TEST(EventMapperTest, AnEventAddedAgainIsBuiltAnew) {
    Mapper m;
    m.add({"t_left"});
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
    const auto gestures_before = m.model.gesture_to_module();
    try {
        // "t_left" is built first and would bring t_pinch with it.
        m.add({"t_left", "zz_not_defined"});
        FAIL() << "the missing event was accepted";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"zz_not_defined"});
    }
    EXPECT_EQ(m.model.events().size(), 1u);
    EXPECT_TRUE(m.model.events().count("t_move"));
    EXPECT_EQ(m.model.gesture_to_module(), gestures_before);
    m.remove({"t_move"});
}

TEST(EventMapperTest, ADefinitionThatCannotBeBuiltIsNamedWithItsFile) {
    Mapper m;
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
        EXPECT_TRUE(m.model.events().empty());
    }
}

}  // namespace
