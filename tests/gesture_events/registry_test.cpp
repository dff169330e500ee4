/*
 * Checks the registry that turns an event type name and JSON arguments into an event. A lookup by
 * name returns a factory, the factory checks the arguments and reads the configuration, and a
 * separate check then looks at whether the triggers the event requires are bound. Failures are
 * compared by the exact parts of their message, so rewording an error means changing the expected
 * text here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "frame_harness.hpp"
#include "gesture_events/gesture_events.hpp"
#include "gesture_events/gestures_active_event.hpp"
#include "gesture_events/idle_state_change_event.hpp"
#include "gesture_events/palm_height_change_event.hpp"

namespace velquin::testing {
namespace {

// Gives each test a registry of its own over the base configuration. The clock is declared before
// the registry because the registry's context keeps a pointer to it, so it is built first and
// destroyed last.
class Registry : public ::testing::Test {
protected:
    FakeClock clock;
    GestureEvents registry{context_with(base_config(), clock)};

    std::unique_ptr<GestureEvent> build(const std::string& type, const char* args = "{}") {
        return registry.get_event(type)(Value::parse(args));
    }
    // Throws on a wrong class, so the test fails with a message instead of using a null pointer.
    // The reference is good only as long as the unique_ptr it was taken from.
    template <class E>
    E& as(const std::unique_ptr<GestureEvent>& e) {
        auto* p = dynamic_cast<E*>(e.get());
        if (!p) throw std::runtime_error("wrong class");
        return *p;
    }
};

// Returns the message parts of the Error that `f` throws. When nothing is thrown the placeholder
// makes the comparison fail readably, and an exception of another kind passes through to the test
// framework.
template <class F>
std::vector<std::string> parts_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.parts();
    }
    return {"no error"};
}

TEST_F(Registry, HoldsTheHandEventsInTableOrder) {
    const std::vector<std::string> hand = {"ClickPressEvent", "SingleHandExclusiveClickPressEvent",
                                           "TouchPressEvent", "KeyboardActiveEvent", "KeyboardClickEvent",
                                           "PalmHeightChangeEvent", "IdleStateChangeEvent", "HandActiveEvent",
                                           "HandDepthClickEvent", "ScrollEvent", "ZoomEvent",
                                           "GesturesActiveEvent", "PenDragEvent"};
    // Other groups register beside them; the hand events keep their table order among them.
    std::vector<std::string> registered_hand;
    // Walks the registry's order and not the list's, so a hand event that is missing, doubled or
    // moved makes the two lists differ.
    for (const auto& name : registry.get_event_names())
        if (std::find(hand.begin(), hand.end(), name) != hand.end()) registered_hand.push_back(name);
    EXPECT_EQ(registered_hand, hand);
    // Counts the type names of all groups, far more than the 13 hand events above, so adding a
    // type anywhere means raising this number.
    EXPECT_EQ(GestureEvents::event_type_names().size(), 28u);
}

TEST_F(Registry, UnknownNamesFailWithTheAskedName) {
    // Names are matched exactly: a lower-case first letter is enough to miss, and the empty name
    // fails in the same way, with the asked name as the second part.
    for (std::string name : {"clickPressEvent", "MouthTriggerEvent", ""}) {
        EXPECT_EQ(parts_of([&] { registry.get_event(name); }),
                  (std::vector<std::string>{"Attempt to get an undefined event :", name}));
    }
    // Registration throws for a made-up name and also for ZoomEvent, which the registry already
    // holds.
    EXPECT_THROW(registry.add("MadeUpEvent", nullptr), RuntimeError);
    EXPECT_THROW(registry.add("ZoomEvent", nullptr), RuntimeError);
}

TEST_F(Registry, EveryHandEventBuildsFromItsArgs) {
    // Also covers the less obvious forms: null in place of an argument map, and an explicit null
    // for an optional level.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"ClickPressEvent", R"({"gesture_type": "index_pinch"})"},
        {"ClickPressEvent", R"({"gesture_type": "index_pinch", "additional_bodypart_types": ["off_hand"]})"},
        {"SingleHandExclusiveClickPressEvent", R"({"gesture_type": "index_pinch"})"},
        {"TouchPressEvent", R"({"gesture_type": "index_pinch"})"},
        {"KeyboardActiveEvent", "{}"},
        {"KeyboardClickEvent", "{}"},
        {"PalmHeightChangeEvent", R"({"active_level": null})"},
        {"IdleStateChangeEvent", R"({"currently_idle": true})"},
        {"HandActiveEvent", "null"},
        {"HandDepthClickEvent", "{}"},
        {"ScrollEvent", "{}"},
        {"ZoomEvent", "{}"},
        {"GesturesActiveEvent", R"({"desired_gesture_states": {"dom_hand": {"fist": true}}, "frames_nr": 4})"},
        {"PenDragEvent", R"({"gesture_type": "index_pinch"})"},
    };
    for (const auto& [type, args] : cases) {
        SCOPED_TRACE(type);
        EXPECT_NE(build(type, args), nullptr);
    }
    // Additional body part types are joined to the event's own "hand"; they don't replace it.
    EXPECT_EQ(build("ClickPressEvent", R"({"gesture_type": "g", "additional_bodypart_types": ["off_hand"]})")
                  ->get_bodypart_types(),
              (NameSet{"hand", "off_hand"}));
}

TEST_F(Registry, DefaultsApplyWhenLeftOut) {
    auto palm = build("PalmHeightChangeEvent");
    std::vector<std::string> seen;
    // Has to be bound before set_up, because set_up itself reports the starting level, 0 when
    // active_level is left out.
    palm->set_trigger_functions({{"level_change", [&](const std::vector<Value>& a) { seen.push_back(show(a.at(0))); }}});
    palm->set_up();
    EXPECT_EQ(seen, std::vector<std::string>{"0"});

    auto idle = build("IdleStateChangeEvent");
    // The event counts as not idle by default, so the change it has to report, and the trigger it
    // requires, is "idle".
    EXPECT_EQ(as<IdleStateChangeEvent>(idle).get_required_trigger_types(), NameSet{"idle"});

    auto combo = build("GesturesActiveEvent", R"({"desired_gesture_states": {"hand": {"fist": true}}})");
    auto& ga = as<GesturesActiveEvent>(combo);
    int fired = 0;
    ga.set_trigger_functions({{"active", [&](const std::vector<Value>&) { ++fired; }}});
    ga.set_bodypart_names({{"Right", "hand"}});
    // The driver's add() isn't needed here: frame() announces the new gesture, reads the event's
    // state and updates it in the same frame if it became active.
    FrameDriver d(ga, clock);
    d.frame({{"Right", "fist"}});
    EXPECT_EQ(fired, 1);  // frames_nr 1: fires in the gesture's first frame
}

TEST_F(Registry, ArgumentErrorsNameTheArgument) {
    // Unknown arguments are refused even when another event takes them, as with the empty
    // additional_bodypart_types. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so
    // the range has to be checked before the conversion. 1.0 is refused although its value is
    // whole, because it is written as a floating-point number.
    const std::vector<std::tuple<std::string, const char*, std::vector<std::string>>> cases = {
        {"ClickPressEvent", "{}", {"ClickPressEvent is missing the argument:", "gesture_type"}},
        {"ClickPressEvent", R"({"gesture_type": "g", "frames_nr": 2})",
         {"ClickPressEvent takes no argument named:", "frames_nr"}},
        {"ScrollEvent", R"({"speed": 1})", {"ScrollEvent takes no argument named:", "speed"}},
        {"SingleHandExclusiveClickPressEvent", R"({"gesture_type": "g", "additional_bodypart_types": []})",
         {"SingleHandExclusiveClickPressEvent takes no argument named:", "additional_bodypart_types"}},
        {"GesturesActiveEvent", R"({"frames_nr": 2})",
         {"GesturesActiveEvent is missing the argument:", "desired_gesture_states"}},
        {"PenDragEvent", R"({"gesture_type": 3})", {"PenDragEvent argument gesture_type must be a text"}},
        {"IdleStateChangeEvent", R"({"currently_idle": "yes"})",
         {"IdleStateChangeEvent argument currently_idle must be true or false"}},
        {"ZoomEvent", "[1]", {"ZoomEvent arguments must be a map of names to values"}},
        {"GesturesActiveEvent", R"({"desired_gesture_states": {"hand": {"fist": true}}, "frames_nr": 4294967297})",
         {"GesturesActiveEvent argument frames_nr must be a whole number from -2147483648 to 2147483647"}},
        {"PalmHeightChangeEvent", R"({"active_level": 1.0})",
         {"PalmHeightChangeEvent argument active_level must be null or a whole number from -2147483648 to 2147483647"}},
    };
    for (const auto& [type, args, parts] : cases) {
        SCOPED_TRACE(std::string(type) + " " + args);
        EXPECT_EQ(parts_of([&] { build(type, args); }), parts);
    }
}

TEST_F(Registry, MissingConfigurationFailsTheBuild) {
    // Works on a copy, so the fixture's registry keeps its complete configuration.
    Value config = base_config();
    config["events"]["scroll"].erase("movement_threshold");
    GestureEvents sparse(context_with(config, clock));
    // The failure has to come while the event is built, not in its first frame, and the lookup's
    // plain "does not exist" error has to reach the caller as one that names the full path.
    EXPECT_EQ(parts_of([&] { sparse.get_event("ScrollEvent")(Value::object()); }),
              std::vector<std::string>{"config.json: events/scroll/movement_threshold is missing"});
}

// An empty map and a map that asks only for inactive gestures are refused alike: at least one
// gesture has to be desired active.
TEST_F(Registry, GesturesActiveWithNothingDesiredActiveIsRefused) {
    for (const char* args : {R"({"desired_gesture_states": {}})",
                             R"({"desired_gesture_states": {"hand": {"fist": false, "pinch": false}}})"}) {
        SCOPED_TRACE(args);
        EXPECT_THROW(build("GesturesActiveEvent", args), ValueError);
    }
}

TEST_F(Registry, RequiredTriggersAreCheckedAtMapping) {
    TriggerFunction f = [](const std::vector<Value>&) {};
    struct Case {
        std::string type;
        const char* args;
        std::map<std::string, bool> bound;  // trigger -> bind it
        std::string missing;                // "" when the check passes
    };
    // The click, touch and pen events pass with nothing bound, so their triggers are optional. For
    // the depth click only "click" is required and "move" may be left out. The idle event requires
    // just the trigger for the change ahead of it: "active" if it starts idle, otherwise "idle".
    const std::vector<Case> cases = {
        {"ClickPressEvent", R"({"gesture_type": "g"})", {}, ""},
        {"TouchPressEvent", R"({"gesture_type": "g"})", {}, ""},
        {"PenDragEvent", R"({"gesture_type": "g"})", {}, ""},
        {"ScrollEvent", "{}", {}, "scroll"},
        {"ZoomEvent", "{}", {}, "zoom"},
        {"PalmHeightChangeEvent", "{}", {}, "level_change"},
        {"HandActiveEvent", "{}", {}, "move"},
        {"HandDepthClickEvent", "{}", {{"move", true}}, "click"},
        {"HandDepthClickEvent", "{}", {{"click", true}}, ""},
        {"IdleStateChangeEvent", "{}", {{"active", true}}, "idle"},
        {"IdleStateChangeEvent", R"({"currently_idle": true})", {{"idle", true}}, "active"},
        {"IdleStateChangeEvent", R"({"currently_idle": true})", {{"active", true}}, ""},
        {"GesturesActiveEvent", R"({"desired_gesture_states": {"hand": {"g": true}}})", {}, "active"},
        {"KeyboardActiveEvent", "{}", {{"move", true}}, "clear"},
        {"KeyboardClickEvent", "{}", {{"click", true}}, "release"},
        {"KeyboardClickEvent", "{}", {{"click", true}, {"release", true}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.args);
        // A new event for each row, so triggers bound for one row can't satisfy the check in the
        // next.
        auto event = build(c.type, c.args);
        std::map<std::string, TriggerFunction> funcs;
        for (const auto& [t, _] : c.bound) funcs[t] = f;
        event->set_trigger_functions(funcs);
        // The check takes the name under which the event is mapped, and the error shows that name,
        // not the event's type.
        auto check = [&] { GestureEvents::check_required_triggers(*event, "my_event"); };
        if (c.missing.empty()) {
            EXPECT_NO_THROW(check());
        } else {
            EXPECT_EQ(parts_of(check), (std::vector<std::string>{"Event my_event needs its trigger " + c.missing +
                                                                  " bound in the events file"}));
        }
    }
}

}  // namespace
}  // namespace velquin::testing
