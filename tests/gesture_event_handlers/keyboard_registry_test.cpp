// The keyboard, game and exercise handlers as the handler registry hands them out, and the
// configuration switch behind "EditConfigFile".
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errors.hpp"
#include "gesture_event_handlers/edit_config.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "handler_test_support.hpp"
#include "platform/senders.hpp"
#include "tools/config.hpp"

namespace velquin {
namespace {

using Lines = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the registry starts with no created objects,
// and pushes counted in a test come from that test alone.
class KeyboardRegistryTest : public testing::HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        registry = std::make_unique<GestureEventHandlers>([](std::optional<std::string>) {}, view.access());
    }
    // Gives the text of the RuntimeError that the lookup throws, or "no error" when the lookup
    // succeeds. Only the lookup is made; the function it finds is never called. An exception of an
    // unrelated type is not caught here and fails the test.
    std::string undefined(const std::string& handler, const std::string& function) {
        try {
            registry->get_handler_func(handler, function);
        } catch (const RuntimeError& e) {
            return e.what();
        }
        return "no error";
    }
    std::unique_ptr<GestureEventHandlers> registry;
};

TEST_F(KeyboardRegistryTest, KeyboardOffersItsTwentyFiveShortcutsOnly) {
    const char* names[] = {"up_arrow_press", "down_arrow_press", "right_arrow_press", "left_arrow_press", "cut",
                           "copy", "paste", "undo", "print", "save", "switch", "help", "close", "windows_key",
                           "windows_run", "macros", "right_arrow", "left_arrow", "escape", "full_screen", "space",
                           "page_up", "page_down", "volume_up", "volume_down"};
    for (const char* name : names) EXPECT_NO_THROW(registry->get_handler_func("Keyboard", name)) << name;
    // Running copy logs ctrl down, c down, c up, ctrl up and one pause, which makes the five
    // lines.
    registry->get_handler_func("Keyboard", "copy")({});
    EXPECT_EQ(lines().size(), 5u);
    // The lookup of copy has already succeeded above, so the TypeError comes from the call: copy
    // takes no arguments and is given one.
    EXPECT_THROW(registry->get_handler_func("Keyboard", "copy")({1}), TypeError);
    // Keyboard does have these methods, but they take arguments and are for other C++ code; the
    // registry must refuse them by name.
    for (const char* name : {"key_press", "type_write", "press", "key_combination"})
        EXPECT_EQ(undefined("Keyboard", name),
                  std::string("Attempt to get an undefined event handler function:") + name + " from Keyboard");
    // All lookups above, the refused ones included, share one Keyboard object.
    EXPECT_EQ(registry->created_objects(), Lines{"Keyboard"});
}

TEST_F(KeyboardRegistryTest, LabelsOfTheUndefinedFunctionErrors) {
    // The label at the end of the message is not always the requested handler name: the first two
    // pairs differ, and the other three repeat the name.
    const std::pair<const char*, const char*> cases[] = {
        {"Transcriber", "varazezo transcriber"},
        {"EditConfigFile", "EyeEventSwitch"},
        {"ExerciseActions", "ExerciseActions"},
        {"ExtremityWalkingActions", "ExtremityWalkingActions"},
        {"GamingExtremityWalkingActions", "GamingExtremityWalkingActions"},
    };
    for (const auto& [handler, label] : cases)
        EXPECT_EQ(undefined(handler, "nope"),
                  std::string("Attempt to get an undefined event handler function:nope from ") + label);
    // Handler names are case-sensitive. An unknown handler gets a different message, which does
    // not mention the function.
    EXPECT_EQ(undefined("keyboard", "copy"), "Attempt to get an undefined event handler: keyboard");
}

TEST_F(KeyboardRegistryTest, SharedObjectsAreMadeOnceAlongTheirChains) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the lookups below.
    std::ofstream(std::filesystem::path(get_data_path()) / "in_air_keyboard.json")
        << R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0}}})";
    registry->get_handler_func("InAirKeyboard", "clear");
    registry->get_handler_func("Keyboard", "copy");
    registry->get_handler_func("ExtremityWalkingActions", "set_displays");
    registry->get_handler_func("GamingExtremityWalkingActions", "clear_display");
    registry->get_handler_func("ExerciseActions", "held_action");
    // Objects appear in order of creation, each after the ones it needs. InAirKeyboard brings
    // Keyboard and Transcriber, so the later lookup of Keyboard adds nothing;
    // ExtremityWalkingActions brings the display and the circles, and the last two handlers add
    // only themselves.
    EXPECT_EQ(registry->created_objects(),
              (Lines{"Keyboard", "Transcriber", "InAirKeyboard", "ExerciseDisplay", "ExtremityCircles",
                     "ExtremityWalkingActions", "GamingExtremityWalkingActions", "ExerciseActions"}));
    // Looking functions up must not draw anything here; the element is pushed only once clear is
    // called below.
    EXPECT_TRUE(view.pushes.empty());
    EXPECT_NE(undefined("InAirKeyboard", "clear_keyboard_keys"), "no error");
    EXPECT_NE(undefined("InAirKeyboard", "Click"), "no error");
    registry->get_handler_func("InAirKeyboard", "clear")({});
    EXPECT_EQ(view.pushes.back().name, "in_air_keyboard_element");
    std::filesystem::remove(std::filesystem::path(get_data_path()) / "in_air_keyboard.json");
}

TEST_F(KeyboardRegistryTest, ExtremityActionsShowTheCirclesWhenRequestedEvenForAnUndefinedName) {
    EXPECT_NE(undefined("ExtremityActions", "nope"), "no error");
    // ASSERT ends the test if the push is absent, because the next line indexes the first element.
    ASSERT_EQ(view.pushes.size(), 1u);
    EXPECT_EQ(view.pushes[0].name, "extremity_circles_element");
    registry->get_handler_func("ExtremityActions", "clear_extremity_circles");
    EXPECT_EQ(view.pushes.size(), 1u);  // shown already

    // Positional arguments with their defaults, as the events pass them.
    registry->get_handler_func("ExtremityActions", "trigger_action")({"up", "key_down"});
    // The trigger passes no third argument and slot 2 of the "up" entry reads 0; the release below
    // passes 3 and the slot becomes 3.
    EXPECT_EQ(view.pushes.back().values["extremity_circles_dict"]["up"][2], 0);
    // Waiting here finishes the trigger's sends before the release starts its own, so the log
    // order checked at the end is fixed.
    platform::drain_all_senders();
    registry->get_handler_func("ExtremityActions", "release_action")({"up", "key_press", 3, "w"});
    platform::drain_all_senders();
    EXPECT_EQ(view.pushes.back().values["extremity_circles_dict"]["up"][2], 3);
    // The key down of no key sent nothing; the release tapped w.
    EXPECT_EQ(rec().log_lines(platform::Layer::scan_code),
              (Lines{"scan_code pause 0.1", "scan_code key_down w scan=0x11 flags=0x8", "scan_code pause 0.1",
                     "scan_code key_up w scan=0x11 flags=0xa", "scan_code pause 0.1", "scan_code pause 0.1"}));
}

TEST_F(KeyboardRegistryTest, HeldActionTakesEachHandlersOwnParameters) {
    registry->get_handler_func("ExerciseActions", "held_action")({"key_down"});
    registry->get_handler_func("ExtremityActions", "held_action")({"key_down", "a"});
    registry->get_handler_func("ExtremityWalkingActions", "held_action")({"s"});
    // The same function name has four signatures: an action with an optional key, an action and a
    // key, one key, and a list of keys. The two calls below break the last two: a text in place of
    // the list, and no key at all.
    registry->get_handler_func("GamingExtremityWalkingActions", "held_action")({Value::array({"d", "f"})});
    EXPECT_THROW(registry->get_handler_func("GamingExtremityWalkingActions", "held_action")({"d"}), TypeError);
    EXPECT_THROW(registry->get_handler_func("ExtremityWalkingActions", "held_action")({}), TypeError);
    platform::drain_all_senders();
    Lines keys;
    for (const auto& line : lines())
        if (line.find("key_down") != std::string::npos) keys.push_back(line.substr(0, line.find(" scan=")));
    // The keys are sent from several threads, so their order varies between runs and is sorted
    // away. ExerciseActions got no key and adds no line.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (Lines{"scan_code key_down a", "scan_code key_down d", "scan_code key_down f",
                           "scan_code key_down s"}));
}

TEST_F(KeyboardRegistryTest, ExerciseTriggerFromTheEvent) {
    auto set = registry->get_handler_func("ExerciseActions", "set_exercise_display");
    set({});
    // The misspelled key is the one used in the pushed values, so the lookup has to spell it the
    // same way.
    EXPECT_EQ(view.pushes.back().values["exericses_repeats_dict"].dump(), R"({"walking":0})");
    registry->get_handler_func("ExerciseActions", "trigger_action")({"walking", true, "key_press", 1, "space"});
    platform::drain_all_senders();
    EXPECT_EQ(view.pushes.back().values["exericses_repeats_dict"].dump(), R"({"walking":1})");
    EXPECT_EQ(lines().front(), "scan_code key_down space scan=0x39 flags=0x8");
}

// ---- configuration switch

TEST_F(KeyboardRegistryTest, EyeGazeSwitchFlipsTheSharedCopyWithoutSaving) {
    const std::string file = Config::instance().get_editor().path;
    std::stringstream before;
    before << std::ifstream(file).rdbuf();
    auto flip = registry->get_handler_func("EditConfigFile", "on_off_eye_gaze");
    const std::string path = "handlers/eye_mode_switch/enable";
    // The setting starts as true, so the first flip must give false and the second brings true
    // back.
    flip({});
    EXPECT_EQ(Config::instance().get_data(path), false);
    flip({});
    EXPECT_EQ(Config::instance().get_data(path), true);
    // Equal text before and after shows that neither flip reached the disk, although the shared
    // Config saw both.
    std::stringstream after;
    after << std::ifstream(file).rdbuf();
    EXPECT_EQ(before.str(), after.str());
}

TEST_F(KeyboardRegistryTest, SwitchBooleanGoesByTruth) {
    EditConfigFile edit;
    const std::string path = "handlers/eye_mode_switch/enable";
    // Each pair holds a stored value and the boolean expected after the switch, which is the
    // opposite of the value's truth. The text "false" is not empty and so counts as true, giving
    // false; 0 gives true; an array counts by its length, so one holding just 0 gives false.
    const std::pair<Value, bool> cases[] = {
        {"false", false}, {"", true}, {0, true}, {2.5, false}, {nullptr, true}, {Value::array(), true}, {Value::array({0}), false}};
    for (const auto& [stored, expected] : cases) {
        Config::instance().get_editor().get_data(path) = stored;
        edit.switch_boolean(path);
        EXPECT_EQ(Config::instance().get_data(path), expected) << stored.dump();
    }
    try {
        edit.switch_boolean("handlers/eye_mode_switch/nothing");
        FAIL() << "no error";
    } catch (const KeyError& e) {
        EXPECT_EQ(std::string(e.what()), "JSON path does not exist");
    }
    // A path that leads to a whole object is refused, and the object must survive: replacing it
    // with a boolean would lose the settings inside it.
    EXPECT_THROW(edit.switch_boolean("handlers/eye_mode_switch"), RuntimeWarning);
    EXPECT_TRUE(Config::instance().get_data("handlers/eye_mode_switch").is_object());
}

}  // namespace
}  // namespace velquin
