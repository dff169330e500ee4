/*
 * Turns fingertip positions into key presses on a keyboard drawn over the camera picture.
 * update_buttons builds the keys of a layout and indexes their centres; key_selection looks up the
 * key under each fingertip through that index. Finger gestures arrive separately: click and
 * release store a flag and a held time per hand and gesture, and the next key_selection reads them
 * to tell hovering, tapping and holding apart. It then pushes the highlights to the display and
 * runs the clicked keys, which type their text or perform an action. Actions can rebuild the
 * layout, so the keys are held by shared pointers.
 */
#include "gesture_event_handlers/in_air_keyboard.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core/errors.hpp"
#include "gesture_event_handlers/keyboard.hpp"
#include "gesture_event_handlers/transcription.hpp"
#include "platform/platform.hpp"

namespace velquin {

namespace {

// The hand names that click, release and key_selection accept; hand_state throws KeyError for
// others.
const char* const kHandTypes[] = {"dom_hand", "off_hand"};

// Whole numbers are accepted and widened to double. The text in what opens the error message, for
// example "x of key a must be a number, not:".
double number(const Value& v, const std::string& what) {
    if (!v.is_number()) throw TypeError({std::string(what) + " must be a number, not:", v.dump()});
    return v.get<double>();
}

// What an action may be given, and why an argument will not do ("" when it does).
struct ActionRule {
    // Must equal the name bound in the constructor's actions, since click_buttons looks the action
    // up there after this rule has passed it.
    const char* name;
    std::size_t arguments;
    // Null for actions that take no arguments. action_problem compares the count first, so its
    // argument loop is empty for those and the null pointer is not called.
    std::string (*argument_problem)(const Value& argument);
};

// For switch_layout this is the whole check made here; whether the layout exists is tested by
// switch_keyboard_layout when the key is clicked.
std::string text_problem(const Value& v) { return v.is_string() ? "" : "must be a text, not " + v.dump(); }

// A value that is not a text gets the message of text_problem, so the name comparison below can
// rely on a string.
std::string special_key_problem(const Value& v) {
    if (!v.is_string()) return text_problem(v);
    for (const auto& [name, key] : platform::special_key_table())
        if (name == v.get_ref<const std::string&>()) return "";
    return "names no special key: " + v.dump();
}

// The actions a key may have, in the order the keyboard binds them.
constexpr ActionRule ACTION_RULES[] = {
    {"link", 1, text_problem},
    {"speech_to_text", 0, nullptr},
    {"press_special", 1, special_key_problem},
    {"toggle_caps_lock", 0, nullptr},
    {"switch_layout", 1, text_problem},
    {"press_special_combination", 1, &Keyboard::combination_problem},
};

// Why clicking a key with this action would fail, "" when it would not.
std::string action_problem(const Value& action) {
    // The shape is tested first because the lines below read both elements without further checks.
    if (!action.is_array() || action.size() != 2 || !action[0].is_string() || !action[1].is_array())
        return "\"action\" must be [name, [arguments]], not " + action.dump();
    const std::string& name = action[0].get_ref<const std::string&>();
    const Value& arguments = action[1];
    for (const auto& rule : ACTION_RULES) {
        if (name != rule.name) continue;
        // An action of "link" with an empty list, for example, yields the problem "link" takes 1
        // argument, not 0. The count also has to match before the arguments are looked at one by
        // one.
        if (arguments.size() != rule.arguments)
            return "\"" + name + "\" takes " + std::to_string(rule.arguments) + " argument" +
                   (rule.arguments == 1 ? "" : "s") + ", not " + std::to_string(arguments.size());
        for (const auto& argument : arguments)
            if (auto problem = rule.argument_problem(argument); !problem.empty()) return "\"" + name + "\": " + problem;
        return "";
    }
    // Reached when no rule has the name; the message lists the names that would have been
    // accepted.
    std::string names;
    for (const auto& rule : ACTION_RULES) names += (names.empty() ? "" : ", ") + std::string(rule.name);
    return "\"action\" names none of the keyboard's actions (" + names + "): " + action[0].dump();
}

// Why typing a key without an action would fail: it types its name, in capitals too.
std::string typed_key_problem(const std::string& name) {
    // create_button capitalises these keys while caps lock is on, so both spellings must be
    // typable: for "a", both "a" and "A" are tested. The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (platform::controller_key_problem(name) || platform::controller_key_problem(upper))
        return "a key without an action types its name, which must be one character of the basic plane";
    return "";
}

// Compares pointers, not contents, and keeps the order of first entry. Two fingers that click the
// same key in one call therefore click it once.
void add_once(std::vector<InAirKeyboard::ButtonRef>& set, const InAirKeyboard::ButtonRef& button) {
    if (std::find(set.begin(), set.end(), button) == set.end()) set.push_back(button);
}

}  // namespace

InAirKeyboard::InAirKeyboard(ViewAccess view_access, std::shared_ptr<Keyboard> keyboard,
                             std::shared_ptr<Transcriber> lirra_transcriber)
    : view(std::move(view_access)), kb(std::move(keyboard)), lirra(std::move(lirra_transcriber)) {
    // Bound in the order of the rules, whose checks each click passes first.
    auto text = [](const Value& v) { return v.get<std::string>(); };
    // These functions read a[0] without checking it, relying on click_buttons to run
    // action_problem first. An action added here needs its row in ACTION_RULES, and the other way
    // round. The lambdas hold this, so they are valid only as long as this keyboard object.
    actions = {
        {"link", [this, text](const std::vector<Value>& a) { open_link(text(a[0])); }},
        {"speech_to_text", [this](const std::vector<Value>&) { speech_to_text(); }},
        {"press_special", [this, text](const std::vector<Value>& a) { press_special_key(text(a[0])); }},
        {"toggle_caps_lock", [this](const std::vector<Value>&) { toggle_caps_lock(); }},
        {"switch_layout", [this, text](const std::vector<Value>& a) { switch_keyboard_layout(text(a[0])); }},
        {"press_special_combination", [this](const std::vector<Value>& a) { kb->key_combination(a[0]); }},
    };
    // Both calls read keyboard_loader. A layout with a faulty key makes the second one throw, and
    // the constructor with it.
    initialise_hands();
    update_buttons(keyboard_loader.current_keyboard_layout);
}

// Drops all gesture state and enters one gesture per finger for both hands. key_selection throws
// KeyError for a gesture that has no entry in key_activate, so the names built here must match
// those it derives from the fingertips.
void InAirKeyboard::initialise_hands() {
    hands.clear();
    for (const char* type : kHandTypes) {
        HandState& state = hands[type];
        for (const auto& finger : keyboard_loader.landmarks) {
            const std::string g = finger + keyboard_loader.gesture_type;
            state.pressed[g] = false;
            state.key_activate[g] = false;
            state.time_held[g] = 0.0;
            state.last_key[g] = nullptr;
        }
    }
}

// ---- building a layout

std::vector<Value> InAirKeyboard::get_attributes(const Value& key_details) const {
    // Returns width, height, font size and background colour in exactly this order, which
    // create_button reads by index. A missing attribute takes the loader's default, while one of
    // the wrong type is refused, not replaced. A font_size must be written with a fraction: 1.0
    // passes, 1 throws "Unknown key font_size".
    struct Attribute {
        const char* name;
        bool (Value::*is_type)() const noexcept;
        const Value& fallback;
    };
    const Attribute attributes[] = {
        {"width", &Value::is_number_integer, keyboard_loader.default_key_width},
        {"height", &Value::is_number_integer, keyboard_loader.default_key_height},
        {"font_size", &Value::is_number_float, keyboard_loader.default_key_font_size},
        {"bg_colour", &Value::is_array, keyboard_loader.default_key_bg_colour},
    };
    std::vector<Value> out;
    for (const auto& a : attributes) {
        if (key_details.contains(a.name)) {
            const Value& v = key_details[a.name];
            if (!(v.*a.is_type)()) throw ValueError(std::string("Unknown key ") + a.name);
            out.push_back(v);
        } else {
            out.push_back(a.fallback);
        }
    }
    return out;
}

InAirKeyboard::ButtonRef InAirKeyboard::create_button(const std::string& key) {
    const Value& all = keyboard_loader.all_keys;
    if (!all.contains(key)) throw KeyError(key);
    const Value& details = all[key];
    if (!details.is_object()) throw TypeError({"The details of key " + key + " must be a map, not:", details.dump()});
    auto button = std::make_shared<Button>();
    if (details.contains("action")) button->action = details["action"];
    button->text = key;
    // Keys with an action keep their name as written, since check_clicks looks that text up among
    // the holdable special keys. The others type their text, so capitals here become capitals
    // typed.
    if (caps_lock && !button->action)
        for (auto& c : button->text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* member : {"x", "y"})
        if (!details.contains(member)) throw KeyError(member);
    const auto attributes = get_attributes(details);
    // x and y are the top left corner; the centre used for searching is worked out in
    // update_button_coordinates.
    button->x = number(details["x"], "x of key " + key);
    button->y = number(details["y"], "y of key " + key);
    button->width = number(attributes[0], "width of key " + key);
    button->height = number(attributes[1], "height of key " + key);
    button->font_size = number(attributes[2], "font_size of key " + key);
    button->bg_colour = attributes[3];
    return button;
}

// Enters a key by its centre: x 100, width 50, y 20 and height 40 give (125, 40). The coordinates
// are appended unsorted, so update_buttons must sort them before a search. A second key with the
// same centre adds its coordinates again, which only leaves equal neighbours in the sorted lists.
void InAirKeyboard::update_button_coordinates(const ButtonRef& button) {
    const Centre centre{button->x + button->width / 2, button->y + button->height / 2};
    auto it = std::find_if(buttons.begin(), buttons.end(), [&](const auto& e) { return e.first == centre; });
    if (it != buttons.end())
        it->second = button;  // the later key with the same centre takes its place
    else
        buttons.emplace_back(centre, button);
    button_x_coords.push_back(centre.first);
    button_y_coords[centre.first].push_back(centre.second);
}

// Replaces the whole keyboard by the keys named in layout. An empty list is accepted and leaves no
// keys, a case get_closest_key answers with a null button.
void InAirKeyboard::update_buttons(const Value& layout) {
    if (!layout.is_array()) throw TypeError({"A keyboard layout must be a list of key names, not", layout.dump()});
    // Built aside, so a key that fails leaves the keyboard as it was.
    std::vector<ButtonRef> made;
    for (const auto& key : layout) {
        if (!key.is_string()) throw TypeError({"A key name must be a text, not", key.dump()});
        made.push_back(create_button(key.get<std::string>()));
    }
    buttons.clear();
    button_x_coords.clear();
    button_y_coords.clear();
    for (const auto& button : made) update_button_coordinates(button);
    // find_closest_value does a binary search, so both the column list and the rows within each
    // column have to be in ascending order.
    std::sort(button_x_coords.begin(), button_x_coords.end());
    for (auto& [cx, ys] : button_y_coords) std::sort(ys.begin(), ys.end());
    // Kept ready for push, which sends it with each update. It is keyed by the same ids that push
    // uses for hovered and clicked keys.
    _buttons_value = Value::object();
    for (const auto& [centre, b] : buttons)
        _buttons_value[button_id(centre)] = Value{{"text", b->text},           {"x", b->x},
                                                  {"y", b->y},                 {"width", b->width},
                                                  {"height", b->height},       {"font_size", b->font_size},
                                                  {"bg_colour", b->bg_colour}};
}

// Default stream formatting drops trailing zeros, so the centre (127.5, 40) becomes "127.5,40".
std::string InAirKeyboard::button_id(const Centre& centre) const {
    std::ostringstream s;
    s << centre.first << "," << centre.second;
    return s.str();
}

// Exact comparison of doubles works here because the centres asked for are copied from the
// coordinate lists and not computed again.
InAirKeyboard::ButtonRef InAirKeyboard::button_at(const Centre& centre) const {
    for (const auto& [c, b] : buttons)
        if (c == centre) return b;
    return nullptr;
}

// ---- finding keys

double InAirKeyboard::find_closest_value(double num, const std::vector<double>& lst) {
    // lst must be sorted and not empty. Values beyond either end give the end element, and a tie
    // goes to the lower one: with 50 and 150 in the list, 100 gives 50.
    const auto i = static_cast<std::size_t>(std::lower_bound(lst.begin(), lst.end(), num) - lst.begin());
    if (i == 0) return lst.front();
    if (i == lst.size()) return lst.back();
    const double p = lst[i - 1];
    const double n = lst[i];
    return num - p <= n - num ? p : n;
}

// The fingertip's x and y are fractions of the frame and the size comes as height, then width.
// With a frame of 480 by 640, a tip at 0.5 and 0.25 lies at (320, 120). The nearest column is
// chosen first, then the nearest row within that column.
std::pair<InAirKeyboard::Centre, InAirKeyboard::ButtonRef> InAirKeyboard::get_closest_key(const Value& landmark) const {
    const auto [height, width] = view.get_frame_size();
    const Centre position{number(landmark.at(0), "a fingertip's x") * width,
                          number(landmark.at(1), "a fingertip's y") * height};
    if (button_x_coords.empty()) return {position, nullptr};
    const double cx = find_closest_value(position.first, button_x_coords);
    const double cy = find_closest_value(position.second, button_y_coords.at(cx));
    return {position, button_at({cx, cy})};
}

// All four edges count as inside: a key at x 100 with width 50 takes 100 as well as 150.
bool InAirKeyboard::check_if_inside_button_boundary(const Centre& position, const Button& button) {
    return button.x <= position.first && position.first <= button.x + button.width && button.y <= position.second &&
           position.second <= button.y + button.height;
}

InAirKeyboard::HandState& InAirKeyboard::hand_state(const std::string& hand) {
    auto it = hands.find(hand);
    if (it == hands.end()) throw KeyError(hand);
    return it->second;
}

// ---- clicks

void InAirKeyboard::click(const std::string& hand, const std::string& gesture, double time_held) {
    // Stores the state only; the key is dealt with by the next key_selection that finds this
    // finger over a key. time_held must be in the same unit as the loader's tap and hold limits,
    // with which check_clicks compares it.
    HandState& state = hand_state(hand);
    state.key_activate[gesture] = true;
    state.time_held[gesture] = time_held;
}

// pressed is left as it is. It is cleared once the finger is seen hovering over a key, and only
// then can another tap click.
void InAirKeyboard::release(const std::string& hand, const std::string& gesture) {
    HandState& state = hand_state(hand);
    state.key_activate[gesture] = false;
    state.time_held[gesture] = std::nullopt;
}

void InAirKeyboard::check_clicks(const std::string& hand, const std::string& gesture, const ButtonRef& button,
                                 std::vector<ButtonRef>& pressed_keys, std::vector<ButtonRef>& keys_to_click) {
    HandState& state = hand_state(hand);
    // An empty held time counts as 0.
    const double t = state.time_held[gesture].value_or(0.0);
    // The click goes to the key last hovered before the gesture, not to the one now under the
    // finger, so a small drift while tapping does not change the key. It is null if this finger
    // has not hovered over a key yet, and then nothing is clicked.
    const ButtonRef last = state.last_key[gesture];
    const KeyboardLoader& k = keyboard_loader;
    const bool tap = k.single_tap_min <= t && t <= k.single_tap_max;
    if (tap) {
        // The gesture stays active over several calls, so this flag lets the first one click and
        // the later ones merely highlight.
        if (!state.pressed[gesture]) {
            state.pressed[gesture] = true;
            if (last) add_once(keys_to_click, last);
        }
        if (last) add_once(pressed_keys, last);
    } else if (t >= k.hold_min_duration) {
        // A hold has no such flag and clicks again on each call, which makes the key repeat. Keys
        // with an action do so only if the loader lists them as holdable.
        if (!button->action || k.holdable_special_keys.count(button->text)) {
            if (last) {
                add_once(keys_to_click, last);
                add_once(pressed_keys, last);
            }
        }
    }
}

void InAirKeyboard::push(const std::vector<ButtonRef>& hovered, const std::vector<ButtonRef>& clicked) {
    auto ids = [this](const std::vector<ButtonRef>& set) {
        Value out = Value::array();
        // Walking the current buttons gives the ids in layout order and drops any key that is no
        // longer part of the layout.
        for (const auto& [centre, b] : buttons)
            if (std::find(set.begin(), set.end(), b) != set.end()) out.push_back(button_id(centre));
        return out;
    };
    view.update_display_element("in_air_keyboard_element",
                                Value{{"buttons", _buttons_value}, {"hovered_keys", ids(hovered)},
                                      {"clicked_keys", ids(clicked)}});
}

// One step per set of fingertips, given as a map from hand to a list of x, y and name. Null means
// no hands in view: the keyboard is still drawn, with nothing highlighted and nothing clicked.
void InAirKeyboard::key_selection(const Value& landmarks) {
    std::vector<ButtonRef> hovered, clicked, to_click;
    if (!landmarks.is_null() && !landmarks.is_object())
        throw TypeError({"Fingertips must be a map of hand type to fingertips, not", landmarks.dump()});
    if (landmarks.is_object()) {
        for (const auto& [hand, tips] : landmarks.items()) {
            HandState& state = hand_state(hand);
            for (const auto& tip : tips) {
                const auto [position, button] = get_closest_key(tip);
                // A tip off the keys leaves its gesture's state untouched, including the last key
                // and the pressed flag.
                if (!button || !check_if_inside_button_boundary(position, *button)) continue;
                const Value& name = tip.at(2);
                if (!name.is_string() || name.get<std::string>().size() < 4)
                    throw ValueError({"A fingertip must be named <finger>_tip, not", name.dump()});
                const std::string& landmark = name.get<std::string>();
                // Cuts the last four characters, so "index_tip" gives "index" followed by the
                // loader's gesture type, the form under which initialise_hands made the entries.
                const std::string gesture = landmark.substr(0, landmark.size() - 4) + keyboard_loader.gesture_type;
                auto active = state.key_activate.find(gesture);
                if (active == state.key_activate.end()) throw KeyError(gesture);
                if (active->second) {
                    add_once(clicked, button);
                    check_clicks(hand, gesture, button, clicked, to_click);
                } else {
                    add_once(hovered, button);
                    // Remembers the key for a coming click and re-arms the tap. Both happen only
                    // while the gesture is inactive, which keeps the target fixed once it starts.
                    state.last_key[gesture] = button;
                    state.pressed[gesture] = false;
                }
            }
        }
    }
    // Pushed before the clicks run, because a click may switch the layout or throw. Afterwards the
    // highlighted keys might no longer be among the buttons and their ids would be lost.
    push(hovered, clicked);
    click_buttons(to_click);
}

// Runs the keys in the order they were found. An exception ends the loop, so the keys after the
// failing one are not clicked.
void InAirKeyboard::click_buttons(const std::vector<ButtonRef>& to_click) {
    for (const auto& button : to_click) {
        if (!button) continue;
        if (!button->action) {
            kb->press(button->text);
            continue;
        }
        // The reference stays valid even if the action rebuilds the layout, since to_click still
        // shares ownership of the button.
        const Value& action = *button->action;
        if (auto problem = action_problem(action); !problem.empty())
            throw ValueError("key \"" + button->text + "\": " + problem);
        const std::string name = action[0].get<std::string>();
        auto it = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.first == name; });
        // No test for the end of the list is needed: action_problem has passed the name, and each
        // rule has its binding in actions.
        it->second(std::vector<Value>(action[1].begin(), action[1].end()));
    }
}

// Applies to a whole file the checks that a click would otherwise make one key at a time, and
// reports the first problem only. Keys without an action are tested as typed text instead.
std::string InAirKeyboard::file_problem(const Value& document) {
    const auto keys = document.find("keys");
    if (keys == document.end() || !keys->is_object()) return "";  // the file's own check tells it
    for (auto key = keys->begin(); key != keys->end(); ++key) {
        const bool acts = key->is_object() && key->contains("action");
        const std::string problem = acts ? action_problem((*key)["action"]) : typed_key_problem(key.key());
        if (!problem.empty()) return "key \"" + key.key() + "\": " + problem;
    }
    return "";
}

// ---- actions

void InAirKeyboard::open_link(const std::string& link) { platform::current_platform().open_link(link); }

// One key both starts and stops the transcription, depending on whether it is running at that
// moment.
void InAirKeyboard::speech_to_text() {
    if (lirra->is_running())
        lirra->stop_transcribe();
    else
        lirra->start_transcribe();
}

void InAirKeyboard::press_special_key(const std::string& key) { kb->press(kb->special_key(key)); }

void InAirKeyboard::toggle_caps_lock() {
    // Changed before the rebuild because create_button reads it to choose capitals. If the rebuild
    // throws, the flag is turned back so that it still matches the keys left in place.
    caps_lock = !caps_lock;
    try {
        update_buttons(keyboard_loader.current_keyboard_layout);
    } catch (...) {
        caps_lock = !caps_lock;
        throw;
    }
}

void InAirKeyboard::switch_keyboard_layout(const std::string& layout) {
    const Value& layouts = keyboard_loader.keyboard_layouts;
    if (!layouts.is_object() || !layouts.contains(layout)) throw ValueError("Unknown keyboard layout");
    const Value keys = layouts[layout];
    update_buttons(keys);
    // Recorded only after the rebuild succeeded. Otherwise a faulty layout would become the
    // current one, and the next caps lock toggle would try to build it again.
    keyboard_loader.current_keyboard_layout = keys;
}

// Empties the drawn keyboard only. The buttons and the gesture state remain, so the next
// key_selection draws the keys again.
void InAirKeyboard::clear_keyboard_keys() {
    view.update_display_element("in_air_keyboard_element",
                                Value{{"buttons", Value::object()}, {"hovered_keys", Value::array()},
                                      {"clicked_keys", Value::array()}});
}

}  // namespace velquin
