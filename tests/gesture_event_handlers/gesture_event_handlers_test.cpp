/*
 * Checks the registry that turns a handler name and a function name into a callable taking the
 * trigger's argument list. Handler objects are made on first request, together with the objects
 * they depend on, and then shared, so callables obtained separately act on the same state. The
 * tests read the results from what is recorded: input sent shows in lines(), display pushes in
 * view.pushes and requested modes in `modes`. Configuration and the two-monitor platform are set
 * up before the objects that use them are made.
 */
#include "gesture_event_handlers/gesture_event_handlers.hpp"

#include "core/errors.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "handler_test_support.hpp"
#include "tools/view.hpp"

namespace velquin {
namespace {

class RegistryTest : public testing::HandlerTest {
protected:
    // The mode callback writes into this fixture's `modes`, with "<next>" where no mode is given,
    // so tests compare plain text. It holds `this`, so the registry must not outlive the fixture.
    // `more` adds handler kinds to the built-in ones.
    std::unique_ptr<GestureEventHandlers> make(std::vector<GestureEventHandlers::HandlerKind> more = {}) {
        return std::make_unique<GestureEventHandlers>(
            [this](std::optional<std::string> mode) { modes.push_back(mode ? *mode : "<next>"); }, view.access(),
            std::move(more));
    }
    // Runs `f` with standard output captured (the touch and pen handlers print when made).
    template <class F>
    auto quietly(F f) {
        ::testing::internal::CaptureStdout();
        auto r = f();
        ::testing::internal::GetCapturedStdout();
        return r;
    }
    std::vector<std::string> modes;
};

TEST_F(RegistryTest, MakesObjectsOnFirstRequestAlongTheirChains) {
    auto registry = make();
    EXPECT_TRUE(registry->created_objects().empty());
    // Pairs that change the mode need no handler object, so nothing is created or sent.
    registry->get_handler_func("ModeChange", "walk");
    registry->get_handler_func("IterativeModeChange", "");
    EXPECT_TRUE(registry->created_objects().empty());
    EXPECT_TRUE(rec().log().empty());

    // The touch handler needs the area of interest, which needs the monitor tracker; an object is
    // listed once those it depends on are made, hence this order.
    quietly([&] { return registry->get_handler_func("DesktopTouch", "tap"); });
    EXPECT_EQ(registry->created_objects(), (std::vector<std::string>{"MonitorTracker", "AreaOfInterest", "DesktopTouch"}));
    registry->get_handler_func("AOIMouse", "left_click");
    registry->get_handler_func("AOIMouse", "left_click");
    quietly([&] { return registry->get_handler_func("DesktopPenInput", "press"); });
    registry->get_handler_func("DesktopMouse", "move_cursor");
    registry->get_handler_func("NoseBox", "show_nose_box");
    EXPECT_EQ(registry->created_objects(),
              (std::vector<std::string>{"MonitorTracker", "AreaOfInterest", "DesktopTouch", "AOIMouse",
                                        "DesktopPenInput", "DesktopMouse", "NoseBox"}));
    // The rectangle at level 0 once, then the nose box: each shown once, when made.
    ASSERT_EQ(view.pushes.size(), 2u);
    EXPECT_EQ(view.pushes[0].name, "area_of_interest_element");
    EXPECT_EQ(view.pushes[1].name, "nose_box_display_element");
}

TEST_F(RegistryTest, TwoRequestsGiveTwoCallablesOnOneObject) {
    auto registry = make();
    auto first = registry->get_handler_func("AOIMouse", "move_cursor");
    auto second = registry->get_handler_func("AOIMouse", "move_cursor");
    // The points map to (768, 648) and (960, 540), and the pointer starts at the latter. The first
    // call moves the whole way, -192 and 108; the second a fifth of the way back, to 768 + 192 / 5
    // = 806.4 and 648 - 108 / 5 = 626.4. A second mouse with an average of its own would go the
    // whole way on its first move.
    first({0.2, 0.3});
    second({0.25, 0.25});
    // One shared five-call average: the second call moves on from the first.
    EXPECT_EQ(lines(), (std::vector<std::string>{"system mouse dx=-192 dy=108 data=0 flags=0x1",
                                                 "system mouse dx=38 dy=-22 data=0 flags=0x1"}));
}

TEST_F(RegistryTest, EveryFunctionNameResolvesAndACaseChangedOneFails) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
        {"DesktopMouse", {"move_cursor", "move_cursor_relative", "left_click", "left_press", "left_release", "right_click",
                          "right_press", "right_release", "double_click", "scroll", "zoom"}},
        {"AOIMouse", {"move_cursor", "move_cursor_relative", "left_click", "left_press", "left_release", "right_click",
                      "right_press", "right_release", "double_click", "scroll", "zoom"}},
        {"DesktopTouch", {"move_cursor", "singletap", "tap", "press", "release"}},
        {"DesktopPenInput", {"move_cursor", "tap", "press", "release", "update_pressure", "eraser_activate",
                             "eraser_deactivate", "update_pen"}},
        {"AreaOfInterest", {"update_spacing_level"}},
        {"MonitorTracker", {"change_monitor"}},
        {"NoseBox", {"show_nose_box", "update_nose_box_centre", "remove_nose_box"}},
    };
    auto registry = make();
    ::testing::internal::CaptureStdout();
    for (const auto& [handler, names] : tables) {
        for (const auto& name : names) EXPECT_TRUE(registry->get_handler_func(handler, name)) << handler << " " << name;
        std::string changed = names[0];
        // Changes just the first letter, "move_cursor" to "Move_cursor", to show that function
        // names are matched by exact case.
        changed[0] = static_cast<char>(std::toupper(changed[0]));
        try {
            registry->get_handler_func(handler, changed);
            ADD_FAILURE() << handler << " accepted " << changed;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.parts(), (std::vector<std::string>{"Attempt to get an undefined event handler function:" +
                                                           changed + " from " + handler}));
        }
    }
    ::testing::internal::GetCapturedStdout();
    // Operations reached only under another function name, and those with none.
    for (const auto& [handler, name] : std::vector<std::pair<std::string, std::string>>{
             {"NoseBox", "update_nose_box"}, {"DesktopMouse", "move_cursor_pixel"}, {"AOIMouse", "_smooth_mouse"},
             {"DesktopTouch", "touchup"}})
        EXPECT_THROW(registry->get_handler_func(handler, name), RuntimeError) << handler << " " << name;
}

TEST_F(RegistryTest, UndefinedHandlerNamesCreateNothing) {
    auto registry = make();
    // Handler names are matched exactly.
    for (const std::string name : {"desktopMouse", "keyboard", "inAirKeyboard", "Transcriber ", ""}) {
        try {
            registry->get_handler_func(name, "copy");
            ADD_FAILURE() << "accepted " << name;
        } catch (const RuntimeError& e) {
            // The unknown handler name is a part of its own, whereas an unknown function name is
            // joined into the message.
            EXPECT_EQ(e.parts(), (std::vector<std::string>{"Attempt to get an undefined event handler:", name}));
        }
    }
    EXPECT_TRUE(registry->created_objects().empty());
}

TEST_F(RegistryTest, AFailingConstructorLeavesItsSlotEmptyForTheNextRequest) {
    auto registry = make();
    testing::set_config("handlers/touch/radius", "wide");
    EXPECT_THROW(registry->get_handler_func("DesktopTouch", "tap"), TypeError);
    // The two objects made on the way stay listed, but the one that threw is not, so the request
    // below makes it afresh.
    EXPECT_EQ(registry->created_objects(), (std::vector<std::string>{"MonitorTracker", "AreaOfInterest"}));
    testing::set_config("handlers/touch/radius", 5);
    quietly([&] { return registry->get_handler_func("DesktopTouch", "tap"); });
    EXPECT_EQ(registry->created_objects().back(), "DesktopTouch");
}

TEST_F(RegistryTest, ModeChangePairsOnlyRecordTheNextMode) {
    auto registry = make();
    // The function name is itself the mode to change to. It is not looked up when requested, only
    // handed to the callback when the callable runs.
    auto walk = registry->get_handler_func("ModeChange", "not in the modes file");
    walk({});
    EXPECT_THROW(walk({1}), TypeError);  // takes no arguments
    // Here the function name has no effect; the mode comes from the argument. No argument and a
    // null both become "<next>".
    auto next = registry->get_handler_func("IterativeModeChange", "anything");
    next({});
    next({"idle"});
    next({nullptr});
    // A level or speed trigger passes numbers: each is a mode name, as text.
    next({2});
    next({0.5});
    next({true});
    EXPECT_EQ(modes, (std::vector<std::string>{"not in the modes file", "<next>", "idle", "<next>", "2", "0.5",
                                               "true"}));
    EXPECT_THROW(next({"a", "b"}), TypeError);
    EXPECT_TRUE(registry->created_objects().empty());
}

// Two monitors of different shapes side by side.
platform::RecordingOptions two_monitors() {
    // The work areas are 1920 x 1040 and 1280 x 1024 (3200 - 1920 wide), ratios of about 1.85 and
    // 1.25, so a value computed for the wrong monitor shows.
    platform::RecordingOptions o;
    o.virtual_screen = platform::RECT{0, 0, 3200, 1080};
    o.work_areas = {platform::RECT{0, 0, 1920, 1040}, platform::RECT{1920, 0, 3200, 1024}};
    return o;
}

TEST_F(RegistryTest, TriggerArgumentsReachTheOperations) {
    use_platform(two_monitors());
    auto registry = make();
    auto level = registry->get_handler_func("AreaOfInterest", "update_spacing_level");
    level({1});
    level({});
    // One push when the area is made, one for level 1, and one without values for the call with no
    // argument.
    ASSERT_EQ(view.pushes.size(), 3u);
    EXPECT_DOUBLE_EQ(view.pushes[1].values["height_spacing"].get<double>(), 0.6);
    EXPECT_EQ(view.pushes[2].values, Value::object());
    auto scroll = registry->get_handler_func("DesktopMouse", "scroll");
    scroll({0.5});
    EXPECT_EQ(lines().back(), "virtual_key mouse wheel dx=0 dy=0 data=60 flags=0x800");
    EXPECT_THROW(scroll({}), TypeError);
    auto press = quietly([&] { return registry->get_handler_func("DesktopTouch", "press"); });
    EXPECT_THROW(press({}), TypeError);  // no default for the off-hand point
    rec().clear_log();
    press({nullptr});  // no off hand: the one contact at the pointer
    // The contact is centred on the pointer at (960, 540) and reaches 5 pixels each way: 955 to
    // 965 and 535 to 545.
    EXPECT_EQ(lines(), (std::vector<std::string>{"touch inject_touch id=0 flags=0x20006 at=960,540 rect=955,535,965,545"}));
    auto change = registry->get_handler_func("MonitorTracker", "change_monitor");
    change({});
    EXPECT_EQ(registry->monitor_tracker()->get_monitor_size(), (std::array<int, 2>{1280, 1024}));
}

// The monitor change reaches every pointer handler: they share the registry's one tracker, and
// the area of interest takes the new monitor's shape at its next level.
TEST_F(RegistryTest, OneMonitorTrackerServesTheMouseAndTheAreaOfInterest) {
    use_platform(two_monitors());
    auto registry = make();
    auto move = registry->get_handler_func("DesktopMouse", "move_cursor");
    auto level = registry->get_handler_func("AreaOfInterest", "update_spacing_level");
    const double cam_ratio = 640.0 / 480.0;
    ASSERT_FALSE(view.pushes.empty());
    // On the first monitor 0.5 * (1920 / 1040) / (640 / 480) is about 0.692; after the change the
    // same formula with 1280 / 1024 gives about 0.469.
    EXPECT_DOUBLE_EQ(view.pushes.back().values["width_spacing"].get<double>(), 0.5 * (1920.0 / 1040) / cam_ratio);

    registry->get_handler_func("MonitorTracker", "change_monitor")({});
    rec().clear_log();
    // Half-way across the second work area, counted from its left edge: 1920 + 0.5 * 1280 = 2560
    // and 0.5 * 1024 = 512.
    move({0.5, 0.5});
    EXPECT_EQ(lines(), (std::vector<std::string>{"virtual_key set_cursor_pos 2560,512"}));
    level({0});
    EXPECT_DOUBLE_EQ(view.pushes.back().values["width_spacing"].get<double>(), 0.5 * (1280.0 / 1024) / cam_ratio);
}

TEST_F(RegistryTest, HandlerKindsEnteredFromOutsideShareTheRegistrysObjects) {
    struct Counter {
        int count = 0;
        void bump() { ++count; }
    };
    std::shared_ptr<Counter> seen;
    GestureEventHandlers::HandlerKind kind{
        "Counter", [&](GestureEventHandlers& r, const std::string& name) {
            // The lambda runs only at the first request; the second gets the same Counter, which
            // is why two bumps add up to 2.
            auto counter = r.shared_object<Counter>("Counter", [] { return std::make_shared<Counter>(); });
            seen = counter;
            // Asking the registry for the area here, after the counter is made, puts the tracker
            // and the area behind "Counter" in the list.
            r.area_of_interest();
            return GestureEventHandlers::resolve({{"bump", bind_operation(counter, &Counter::bump, "bump")}}, name,
                                                 "Counter");
        }};
    auto registry = make({kind});
    registry->get_handler_func("Counter", "bump")({});
    registry->get_handler_func("Counter", "bump")({});
    EXPECT_EQ(seen->count, 2);
    EXPECT_EQ(registry->created_objects(), (std::vector<std::string>{"Counter", "MonitorTracker", "AreaOfInterest"}));
    EXPECT_THROW(registry->get_handler_func("Counter", "Bump"), RuntimeError);
}

TEST_F(RegistryTest, WorksWithTheCameraWindowItself) {
    // Declared before the registry, so it is destroyed after it and outlives the handlers that
    // push to it.
    View window(true, true, document_config_reader(testing::default_config()));
    GestureEventHandlers registry([](std::optional<std::string>) {}, window);
    // Neither callable is run: requesting is enough, because making the area and the nose box
    // shows them.
    registry.get_handler_func("AOIMouse", "move_cursor");
    registry.get_handler_func("NoseBox", "remove_nose_box");
    EXPECT_EQ(window.display_element_names(),
              (std::vector<std::string>{"area_of_interest_element", "nose_box_display_element"}));
}

}  // namespace
}  // namespace velquin
