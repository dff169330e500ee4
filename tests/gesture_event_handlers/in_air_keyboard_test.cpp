// The in-air keyboard's loader and the keyboard itself: layouts and key attributes from the
// data file, the key search, taps and holds, the actions, and the overlay pushes.
#include "gesture_event_handlers/in_air_keyboard.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errors.hpp"
#include "gesture_event_handlers/keyboard.hpp"
#include "gesture_event_handlers/keyboard_loader.hpp"
#include "gesture_event_handlers/transcription.hpp"
#include "handler_test_support.hpp"
#include "shipped_data.hpp"

namespace velquin {
namespace {

using Lines = std::vector<std::string>;

// Keys 50 x 50. Upper row at y 0: a b caps bs web; lower row at y 50, offset by half a key
// for c; action keys above each other in columns 125, 175 and 225.
const char* const kKeyboardFile = R"({
    "layouts": {
        "letters": ["a", "b", "c", "caps", "123", "bs", "all", "web", "dict"],
        "123": ["1", "abc"],
        "twins": ["a", "a_twin"]
    },
    "holdable_special_keys": ["bs", "never_shown"],
    "keys": {
        "a": {"x": 0, "y": 0, "width": 50, "height": 50},
        "a_twin": {"x": 10, "y": 10, "width": 30, "height": 30},
        "b": {"x": 50, "y": 0, "width": 50, "height": 50, "font_size": 1.0, "bg_colour": [1, 2, 3]},
        "c": {"x": 25, "y": 50, "width": 50, "height": 50},
        "caps": {"x": 100, "y": 0, "width": 50, "height": 50, "action": ["toggle_caps_lock", []]},
        "123": {"x": 100, "y": 50, "width": 50, "height": 50, "action": ["switch_layout", ["123"]]},
        "bs": {"x": 150, "y": 0, "width": 50, "height": 50, "action": ["press_special", ["backspace"]]},
        "all": {"x": 150, "y": 50, "width": 50, "height": 50, "action": ["press_special_combination", [["ctrl", "a"]]]},
        "web": {"x": 200, "y": 0, "width": 50, "height": 50, "action": ["link", ["https://example.org/help"]]},
        "dict": {"x": 200, "y": 50, "width": 50, "height": 50, "action": ["speech_to_text", []]},
        "1": {"x": 0, "y": 0},
        "abc": {"x": 100, "y": 50, "width": 50, "height": 50, "action": ["switch_layout", ["letters"]]}
    }
})";

class FakeAssistant : public SpeechAssistant {
public:
    void start() override {
        ++starts;
        running = true;
    }
    bool get_is_running() override { return running; }
    void connect_to_writer(std::shared_ptr<Keyboard> w, std::function<void()> on_dropped) override {
        if (dropped) dropped();
        writers.push_back(std::move(w));
        dropped = std::move(on_dropped);
    }
    void disconnect_from_writer() override {
        writers.push_back(nullptr);
        if (auto d = std::exchange(dropped, nullptr)) d();
    }
    // The assistant ends by itself (its mode was left): it lets go of the writer.
    void end() {
        running = false;
        if (auto d = std::exchange(dropped, nullptr)) d();
    }
    bool running = false;
    int starts = 0;
    std::vector<std::shared_ptr<Keyboard>> writers;  // null for a disconnection
    std::function<void()> dropped;
};

class InAirKeyboardTest : public testing::HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        write_file(kKeyboardFile);
        keyboard = std::make_shared<Keyboard>();  // sends through the recording platform
    }
    void TearDown() override {
        std::filesystem::remove(file());
        HandlerTest::TearDown();
    }
    static std::filesystem::path file() { return std::filesystem::path(get_data_path()) / "in_air_keyboard.json"; }
    static void write_file(const std::string& text) { std::ofstream(file()) << text; }

    std::unique_ptr<InAirKeyboard> make() {
        return std::make_unique<InAirKeyboard>(view.access(), keyboard, transcriber);
    }
    // One frame: the dominant hand's index fingertip at view pixel (x, y).
    static Value index_at(double x, double y) {
        return Value{{"dom_hand", Value::array({Value::array({x / 640, y / 480, "index_tip"})})}};
    }
    // The keys typed since the last call, by their key-down records.
    Lines typed() {
        Lines out;
        for (const auto& line : lines())
            if (line.find("key_down") != std::string::npos) out.push_back(line.substr(0, line.find(" unicode=")).substr(0, line.find(" vk=")));
        rec().clear_log();
        return out;
    }
    Value last_push() { return view.pushes.back().values; }
    // The shipped file, with the key sizes and timing of the shipped configuration.
    static void use_shipped_keyboard() {
        std::ifstream shipped(std::string(VELQUIN_SOURCE_DIR) + "/data/in_air_keyboard.json");
        std::stringstream text;
        text << shipped.rdbuf();
        write_file(text.str());
        const Value config = testing::read_data_file("config.json");
        for (const auto& [key, value] : config.at("events").at("keyboard").items())
            testing::set_config("events/keyboard/" + key, value);
    }

    std::shared_ptr<Keyboard> keyboard;
    FakeAssistant assistant;
    std::shared_ptr<Transcriber> transcriber =
        std::make_shared<Transcriber>(view.access(), [this]() -> SpeechAssistant& { return assistant; });
};

// ---- loader

TEST_F(InAirKeyboardTest, LoaderReadsConfigurationAndFileInOrder) {
    KeyboardLoader loader;
    EXPECT_EQ(loader.single_tap_min, 0.05);
    EXPECT_EQ(loader.single_tap_max, 0.6);
    EXPECT_EQ(loader.hold_min_duration, 0.8);
    EXPECT_EQ(loader.gesture_type, "_pinch");
    EXPECT_EQ(loader.landmarks, (Lines{"index", "middle"}));
    EXPECT_EQ(loader.holdable_special_keys, (std::set<std::string>{"bs", "never_shown"}));
    // The first layout in the file, though "123" sorts first.
    EXPECT_EQ(loader.current_keyboard_layout, loader.keyboard_layouts["letters"]);
    EXPECT_EQ(loader.keyboard_layouts.begin().key(), "letters");

    // A later loader sees a changed file and configuration; a made keyboard keeps what it read.
    auto board = make();
    write_file(R"({"layouts": {"only": ["1"]}, "holdable_special_keys": [], "keys": {"1": {"x": 0, "y": 0}}})");
    testing::set_config("events/keyboard/gesture_type", "tap");
    KeyboardLoader later;
    EXPECT_EQ(later.gesture_type, "_tap");
    EXPECT_EQ(later.current_keyboard_layout, Value::array({"1"}));
    EXPECT_EQ(board->keyboard_loader.gesture_type, "_pinch");
    EXPECT_EQ(board->buttons.size(), 9u);
}

TEST_F(InAirKeyboardTest, LoaderFailuresPropagate) {
    write_file(R"({"layouts": {}, "holdable_special_keys": [], "keys": {}})");
    EXPECT_THROW(KeyboardLoader(), ValueError);
    write_file(R"({"layouts": {"a": []}, "keys": {}})");  // the file's editor refuses a missing member
    EXPECT_THROW(KeyboardLoader(), Error);
    testing::set_config("events/keyboard/gesture_type", 5);
    EXPECT_THROW(KeyboardLoader(), TypeError);
    testing::set_config("events/keyboard/gesture_type", "pinch");
    std::filesystem::remove(file());
    try {
        KeyboardLoader loader;
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing data file: " + file().string());
    }
}

TEST_F(InAirKeyboardTest, KeyAttributesTakeDefaultsAndRefuseWrongTypes) {
    auto board = make();
    EXPECT_EQ(Value(board->get_attributes(Value{{"x", 0}, {"y", 0}})).dump(), "[40,40,0.8,[64,64,64]]");
    EXPECT_EQ(Value(board->get_attributes(Value::parse(R"({"width": 7, "font_size": 1.5, "bg_colour": [9, 9, 9]})")))
                  .dump(),
              "[7,40,1.5,[9,9,9]]");
    // Records the file's own check refuses at load (tools/json_editors), made here in memory.
    auto& loader = board->keyboard_loader;
    loader.all_keys["wide"] = Value::parse(R"({"x": 0, "y": 0, "width": 50.0})");
    loader.all_keys["int_font"] = Value::parse(R"({"x": 0, "y": 0, "font_size": 1})");
    loader.all_keys["text_colour"] = Value::parse(R"({"x": 0, "y": 0, "bg_colour": "red"})");
    loader.keyboard_layouts["bad_width"] = {"wide"};
    loader.keyboard_layouts["bad_font"] = {"int_font"};
    loader.keyboard_layouts["bad_colour"] = {"text_colour"};
    loader.keyboard_layouts["broken"] = {"a", "missing"};
    const std::pair<const char*, const char*> refused[] = {
        {"bad_width", "Unknown key width"}, {"bad_font", "Unknown key font_size"}, {"bad_colour", "Unknown key bg_colour"}};
    for (const auto& [layout, message] : refused) {
        try {
            board->switch_keyboard_layout(layout);
            FAIL() << layout;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // A key missing from "keys" is named; the keyboard keeps its layout after each failure.
    EXPECT_THROW(board->switch_keyboard_layout("broken"), KeyError);
    EXPECT_EQ(board->buttons.size(), 9u);
    EXPECT_EQ(board->keyboard_loader.current_keyboard_layout, board->keyboard_loader.keyboard_layouts["letters"]);
}

// ---- key search

TEST_F(InAirKeyboardTest, ClosestValueTakesTheLowerNeighbourAtHalfway) {
    const std::vector<double> lst{25, 50, 75};
    const std::pair<double, double> cases[] = {{0, 25}, {37.5, 25}, {38, 50}, {62.5, 50}, {75, 75}, {900, 75}};
    for (const auto& [num, expected] : cases) EXPECT_EQ(InAirKeyboard::find_closest_value(num, lst), expected) << num;
}

TEST_F(InAirKeyboardTest, TheColumnIsChosenBeforeTheRow) {
    auto board = make();
    auto hovered_text = [&](double x, double y) -> std::string {
        board->key_selection(index_at(x, y));
        const Value push = last_push();
        if (push["hovered_keys"].empty()) return "";
        return push["buttons"][push["hovered_keys"][0].get<std::string>()]["text"];
    };
    EXPECT_EQ(hovered_text(20, 20), "a");
    EXPECT_EQ(hovered_text(100, 25), "b");   // halfway between columns 75 and 125, on b's right edge
    EXPECT_EQ(hovered_text(50, 100), "c");   // bottom edge
    EXPECT_EQ(hovered_text(45, 10), "");     // over a, but column 50 holds only c, in the lower row
    EXPECT_EQ(hovered_text(125, 49), "caps"); // one column, the nearer row
    EXPECT_EQ(hovered_text(125, 50), "caps"); // a tie goes to the upper key
    EXPECT_EQ(hovered_text(600, 400), "");

    board->switch_keyboard_layout("twins");  // both centred on (25, 25): only the later one is kept
    ASSERT_EQ(board->buttons.size(), 1u);
    EXPECT_EQ(board->buttons[0].second->text, "a_twin");
    EXPECT_EQ(hovered_text(5, 5), "");  // outside the twin, though inside the first a
}

TEST_F(InAirKeyboardTest, PushesTheWholeLayoutWithHoveredAndClickedKeys) {
    auto board = make();
    EXPECT_TRUE(view.pushes.empty());
    board->key_selection(Value::object());
    ASSERT_EQ(view.pushes.size(), 1u);
    EXPECT_EQ(view.pushes[0].name, "in_air_keyboard_element");
    const Value buttons = last_push()["buttons"];
    EXPECT_EQ(buttons.size(), 9u);
    EXPECT_EQ(buttons["75,25"], (Value{{"text", "b"}, {"x", 50.0}, {"y", 0.0}, {"width", 50.0}, {"height", 50.0},
                                       {"font_size", 1.0}, {"bg_colour", Value::array({1, 2, 3})}}));
    EXPECT_EQ(last_push()["hovered_keys"], Value::array());

    board->key_selection(index_at(80, 10));
    EXPECT_EQ(last_push()["hovered_keys"], Value::array({"75,25"}));
    board->click("dom_hand", "index_pinch", 0.01);
    board->key_selection(index_at(80, 10));
    EXPECT_EQ(last_push()["hovered_keys"], Value::array());
    EXPECT_EQ(last_push()["clicked_keys"], Value::array({"75,25"}));

    board->clear_keyboard_keys();
    EXPECT_EQ(last_push(), (Value{{"buttons", Value::object()}, {"hovered_keys", Value::array()},
                                  {"clicked_keys", Value::array()}}));
    board->key_selection(Value::object());
    EXPECT_EQ(last_push()["buttons"].size(), 9u);
}

// ---- taps and holds

TEST_F(InAirKeyboardTest, APinchTapsOnceInTheTapWindowAndRepeatsFromTheHoldThreshold) {
    auto board = make();
    board->key_selection(index_at(20, 20));  // hover a
    const std::pair<double, Lines> frames[] = {
        {0.01, {}},                                                      // too short
        {0.1, {"virtual_key key_down a"}},                               // the tap
        {0.5, {}},                                                       // still the same tap
        {0.7, {}},                                                       // past the window, short of a hold
        {0.8, {"virtual_key key_down a"}},                               // hold: every frame
        {1.5, {"virtual_key key_down a"}},
    };
    for (const auto& [t, expected] : frames) {
        board->click("dom_hand", "index_pinch", t);
        board->key_selection(index_at(20, 20));
        EXPECT_EQ(typed(), expected) << t;
    }
    board->release("dom_hand", "index_pinch");
    EXPECT_EQ(board->hands["dom_hand"].time_held["index_pinch"], std::nullopt);

    // A second pinch without hovering a key in between does not tap.
    board->key_selection(index_at(300, 300));
    board->click("dom_hand", "index_pinch", 0.1);
    board->key_selection(index_at(20, 20));
    EXPECT_TRUE(typed().empty());
    board->release("dom_hand", "index_pinch");
    board->key_selection(index_at(20, 20));
    board->click("dom_hand", "index_pinch", 0.1);
    board->key_selection(index_at(20, 20));
    EXPECT_EQ(typed(), (Lines{"virtual_key key_down a"}));
}

TEST_F(InAirKeyboardTest, ThePinchClicksTheKeyHoveredBeforeIt) {
    auto board = make();
    // The middle finger never hovered a key: nothing, in the tap window or on hold.
    for (double t : {0.1, 1.0}) {
        board->click("off_hand", "middle_pinch", t);
        board->key_selection(Value{{"off_hand", Value::array({Value::array({20.0 / 640, 20.0 / 480, "middle_tip"})})}});
    }
    EXPECT_TRUE(typed().empty());

    board->key_selection(index_at(20, 20));   // hover a
    board->key_selection(index_at(300, 300)); // leave every key: a stays the last key
    board->click("dom_hand", "index_pinch", 0.1);
    board->key_selection(index_at(300, 300)); // pinching outside every key: nothing yet
    EXPECT_TRUE(typed().empty());
    board->key_selection(index_at(80, 10));   // enters b within the window: a is typed
    EXPECT_EQ(typed(), (Lines{"virtual_key key_down a"}));
}

TEST_F(InAirKeyboardTest, CapsLockTypesUpperCaseAndKeepsActionNames) {
    auto board = make();
    auto tap = [&](double x, double y) {
        board->release("dom_hand", "index_pinch");
        board->key_selection(index_at(x, y));
        board->click("dom_hand", "index_pinch", 0.1);
        board->key_selection(index_at(x, y));
    };
    tap(125, 10);  // caps
    EXPECT_TRUE(board->caps_lock);
    board->key_selection(Value::object());
    EXPECT_EQ(last_push()["buttons"]["25,25"]["text"], "A");
    EXPECT_EQ(last_push()["buttons"]["125,25"]["text"], "caps");
    tap(20, 20);
    EXPECT_EQ(typed(), (Lines{"virtual_key key_down A"}));

    tap(125, 60);  // 123: caps lock carries over
    EXPECT_EQ(board->keyboard_loader.current_keyboard_layout, Value::array({"1", "abc"}));
    EXPECT_TRUE(board->caps_lock);
    board->key_selection(Value::object());
    EXPECT_EQ(last_push()["buttons"]["20,20"]["text"], "1");
    EXPECT_EQ(last_push()["buttons"].size(), 2u);

    try {
        board->switch_keyboard_layout("nonesuch");
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown keyboard layout");
    }
    EXPECT_EQ(board->buttons.size(), 2u);
}

TEST_F(InAirKeyboardTest, ActionKeysRunOncePerPinchUnlessHoldable) {
    auto board = make();
    auto pinch = [&](double x, double y, std::initializer_list<double> times) {
        board->release("dom_hand", "index_pinch");
        board->key_selection(index_at(x, y));
        for (double t : times) {
            board->click("dom_hand", "index_pinch", t);
            board->key_selection(index_at(x, y));
        }
        return typed();
    };
    // Backspace is holdable: the tap and every hold frame.
    EXPECT_EQ(pinch(175, 10, {0.1, 0.9, 1.0}),
              (Lines{"virtual_key key_down BackSpace", "virtual_key key_down BackSpace", "virtual_key key_down BackSpace"}));
    // Select all is not: once.
    EXPECT_EQ(pinch(175, 60, {0.1, 0.9, 1.0}), (Lines{"virtual_key key_down Control_L", "virtual_key key_down a"}));
    EXPECT_EQ(pinch(225, 10, {0.1, 0.9}), Lines{});
    EXPECT_EQ(rec().log_lines(platform::Layer::shell), Lines{});
}

TEST_F(InAirKeyboardTest, LinkAndDictationKeys) {
    auto board = make();
    board->click_buttons({board->buttons[7].second});  // web
    EXPECT_EQ(rec().log_lines(platform::Layer::shell), (Lines{"shell open_link https://example.org/help"}));

    auto dict = board->buttons[8].second;
    ASSERT_EQ(dict->text, "dict");
    board->click_buttons({dict});
    EXPECT_TRUE(transcriber->is_running());
    EXPECT_EQ(assistant.starts, 1);
    board->click_buttons({dict});
    EXPECT_FALSE(transcriber->is_running());
    ASSERT_EQ(assistant.writers.size(), 2u);
    EXPECT_NE(assistant.writers[0], nullptr);
    EXPECT_NE(assistant.writers[0], keyboard);  // dictation types through a keyboard of its own
    EXPECT_EQ(assistant.writers[1], nullptr);
}

TEST_F(InAirKeyboardTest, BadInputFailsByName) {
    auto board = make();
    EXPECT_THROW(board->click("left_hand", "index_pinch", 0.1), KeyError);
    EXPECT_THROW(board->key_selection(Value{{"body", Value::array()}}), KeyError);
    // A text of more than one character on a key without an action is refused by the keyboard.
    auto wordy = std::make_shared<Button>();
    wordy->text = "ab";
    EXPECT_THROW(board->click_buttons({wordy}), ValueError);
    // An action is checked by the rules the file's check uses, before anything is sent.
    wordy->action = Value::array({"press_special", Value::array({"nonesuch"})});
    EXPECT_THROW(board->click_buttons({wordy}), ValueError);
    wordy->action = Value::array({"fly", Value::array()});
    EXPECT_THROW(board->click_buttons({wordy}), ValueError);
    wordy->action = Value::array({"link"});
    EXPECT_THROW(board->click_buttons({wordy}), ValueError);
    board->click_buttons({nullptr});
    EXPECT_TRUE(rec().log_lines().empty());
}

// The check the program runs on the file at start: every key whose click would fail, told by the
// rules each click passes, and none of the shipped keys.
TEST_F(InAirKeyboardTest, FileCheckFindsEveryKeyWhoseClickWouldFail) {
    const Value shipped = testing::read_data_file("in_air_keyboard.json");
    EXPECT_EQ(InAirKeyboard::file_problem(shipped), "");
    const struct {
        const char* key;
        const char* record;
        const char* problem;
    } cases[] = {
        {"b", R"({"x": 0, "y": 0, "action": ["explode", []]})",
         "\"action\" names none of the keyboard's actions (link, speech_to_text, press_special, toggle_caps_lock, "
         "switch_layout, press_special_combination): \"explode\""},
        {"b", R"({"x": 0, "y": 0, "action": ["press_special", ["hyperspace"]]})",
         "\"press_special\": names no special key: \"hyperspace\""},
        {"b", R"({"x": 0, "y": 0, "action": ["press_special", [7]]})", "\"press_special\": must be a text, not 7"},
        {"b", R"({"x": 0, "y": 0, "action": ["press_special_combination", [["ctrl", "hyper"]]]})",
         "\"press_special_combination\": holds \"hyper\", which is neither one character of the basic plane nor a "
         "special key"},
        {"b", R"({"x": 0, "y": 0, "action": ["press_special_combination", [["ctrl", 1]]]})",
         "\"press_special_combination\": holds 1, which is no key name"},
        {"b", R"({"x": 0, "y": 0, "action": ["link", ["a", "b"]]})", "\"link\" takes 1 argument, not 2"},
        {"b", R"({"x": 0, "y": 0, "action": ["toggle_caps_lock", [1]]})", "\"toggle_caps_lock\" takes 0 arguments, not 1"},
        {"", R"({"x": 0, "y": 0})", "a key without an action types its name, which must be one character of the basic plane"},
        {"ab", R"({"x": 0, "y": 0})", "a key without an action types its name, which must be one character of the basic plane"},
        {"\U0001F600", R"({"x": 0, "y": 0})",
         "a key without an action types its name, which must be one character of the basic plane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        Value file = shipped;
        file["keys"][c.key] = Value::parse(c.record);
        EXPECT_EQ(InAirKeyboard::file_problem(file), "key \"" + std::string(c.key) + "\": " + c.problem);
    }
    Value file = shipped;
    file["keys"]["\u00e9"] = Value::parse(R"({"x": 0, "y": 0})");  // one character of the basic plane
    file["keys"]["c"] = Value::parse(R"({"x": 0, "y": 0, "action": ["press_special_combination", ["ab"]]})");
    EXPECT_EQ(InAirKeyboard::file_problem(file), "") << "a text is taken character by character";
}

// ---- the shipped keyboard

TEST_F(InAirKeyboardTest, ShippedKeyboardBuildsEveryLayoutAndEveryKeyClicks) {
    use_shipped_keyboard();
    auto board = make();
    EXPECT_EQ(board->keyboard_loader.current_keyboard_layout, board->keyboard_loader.keyboard_layouts["letters"]);
    for (const auto& [name, keys] : board->keyboard_loader.keyboard_layouts.items()) {
        SCOPED_TRACE(name);
        board->switch_keyboard_layout(name);
        EXPECT_EQ(board->buttons.size(), keys.size()) << "two keys share a centre";
        for (const auto& [centre, button] : board->buttons) {
            SCOPED_TRACE(button->text);
            // Every key sits inside the 640 x 480 view and is found at its own centre.
            EXPECT_GE(button->x, 0);
            EXPECT_GE(button->y, 0);
            EXPECT_LE(button->x + button->width, 640);
            EXPECT_LE(button->y + button->height, 480);
            const auto [position, found] = board->get_closest_key(Value::array({centre.first / 640, centre.second / 480, "index_tip"}));
            EXPECT_EQ(found, button);
        }
        // Clicking each key types, or runs an action that exists with arguments that fit.
        const auto built = board->buttons;  // caps lock rebuilds the layout
        for (const auto& [centre, button] : built) {
            SCOPED_TRACE(button->text);
            if (button->action && (*button->action)[0] == "switch_layout") {
                EXPECT_TRUE(board->keyboard_loader.keyboard_layouts.contains((*button->action)[1][0].get<std::string>()));
                continue;
            }
            if (button->action && (*button->action)[0] == "speech_to_text") continue;  // needs the assistant
            EXPECT_NO_THROW(board->click_buttons({button}));
        }
        if (board->caps_lock) board->toggle_caps_lock();
    }
}

// Keys share column centres and none is wider than the column pitch, since the search picks the
// column first: otherwise parts of a key hover another key or none.
TEST_F(InAirKeyboardTest, EveryPixelOfEveryShippedKeyHoversItAndATapAnywhereOnItTypesIt) {
    use_shipped_keyboard();
    auto board = make();
    for (const auto& [name, keys] : board->keyboard_loader.keyboard_layouts.items()) {
        SCOPED_TRACE(name);
        board->switch_keyboard_layout(name);
        const auto built = board->buttons;
        for (const auto& [centre, button] : built) {
            SCOPED_TRACE(button->text);
            int misses = 0;
            for (int px = static_cast<int>(button->x); px < button->x + button->width; ++px)
                for (int py = static_cast<int>(button->y); py < button->y + button->height; ++py) {
                    const auto [position, found] = board->get_closest_key(
                        Value::array({(px + 0.5) / 640, (py + 0.5) / 480, "index_tip"}));
                    if (found != button || !InAirKeyboard::check_if_inside_button_boundary(position, *found)) ++misses;
                }
            EXPECT_EQ(misses, 0) << "pixels of the key that do not hover it";
            if (button->action) continue;
            typed();
            const double x0 = button->x + 0.5, x1 = button->x + button->width - 0.5;
            const double y0 = button->y + 0.5, y1 = button->y + button->height - 0.5;
            const std::pair<double, double> probes[] = {
                {x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {centre.first, centre.second}, {x0, centre.second}};
            for (const auto& [x, y] : probes) {
                board->key_selection(index_at(x, y));
                board->click("dom_hand", "index_pinch", 0.1);
                board->key_selection(index_at(x, y));
                board->release("dom_hand", "index_pinch");
                const Lines keys_down = typed();
                ASSERT_FALSE(keys_down.empty()) << x << "," << y;
                EXPECT_EQ(keys_down.back(), "virtual_key key_down " + button->text) << x << "," << y;
            }
        }
    }
}

// ---- dictation switch

TEST_F(InAirKeyboardTest, DictationSwitchConnectsAWriterAndShowsTheLine) {
    transcriber->stop_transcribe();  // nothing held yet: nothing happens
    EXPECT_FALSE(transcriber->is_running());
    EXPECT_TRUE(view.pushes.empty());

    transcriber->start_transcribe();
    transcriber->start_transcribe();  // running already: not started again, a new writer replaces the last
    EXPECT_EQ(assistant.starts, 1);
    ASSERT_EQ(assistant.writers.size(), 2u);
    EXPECT_NE(assistant.writers[0], assistant.writers[1]);
    ASSERT_EQ(view.pushes.size(), 2u);
    EXPECT_EQ(view.pushes[1].name, "transcribe_element");
    EXPECT_EQ(view.pushes[1].values, (Value{{"transcribing", true}}));

    transcriber->stop_transcribe();
    EXPECT_FALSE(transcriber->is_running());
    ASSERT_EQ(view.pushes.size(), 3u);
    EXPECT_EQ(view.pushes.back().values, (Value{{"transcribing", false}}));
    EXPECT_EQ(assistant.writers.back(), nullptr);
    EXPECT_TRUE(assistant.running);  // the assistant keeps listening
    transcriber->stop_transcribe();  // off already
    EXPECT_EQ(view.pushes.size(), 3u);
}

// Dictation has one state: the assistant ending with its mode switches it off and removes the
// line, and stopping while the assistant does not run (the dictate key in another mode) still
// switches it off.
TEST_F(InAirKeyboardTest, DictationEndsWithTheAssistantAndStopsWithoutIt) {
    transcriber->start_transcribe();
    assistant.end();
    EXPECT_FALSE(transcriber->is_running());
    EXPECT_EQ(view.pushes.back().values, (Value{{"transcribing", false}}));

    transcriber->start_transcribe();
    assistant.running = false;
    const std::size_t writers = assistant.writers.size();
    transcriber->stop_transcribe();
    EXPECT_FALSE(transcriber->is_running());
    EXPECT_EQ(view.pushes.back().values, (Value{{"transcribing", false}}));
    ASSERT_EQ(assistant.writers.size(), writers + 1);
    EXPECT_EQ(assistant.writers.back(), nullptr);

    // The switch going with the system ends what it started, without a push.
    transcriber->start_transcribe();
    const std::size_t pushes = view.pushes.size();
    transcriber.reset();
    EXPECT_EQ(assistant.writers.back(), nullptr);
    EXPECT_EQ(view.pushes.size(), pushes);
}

}  // namespace
}  // namespace velquin
