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

const char* const kHandTypes[] = {"dom_hand", "off_hand"};

double number(const Value& v, const std::string& what) {
    if (!v.is_number()) throw TypeError({std::string(what) + " must be a number, not:", v.dump()});
    return v.get<double>();
}

std::string text_arg(const Value& v, const std::string& action) {
    if (!v.is_string()) throw TypeError({"The argument of " + std::string(action) + " must be a text, not:", v.dump()});
    return v.get<std::string>();
}

void check_count(const std::string& action, const std::vector<Value>& args, std::size_t n) {
    if (args.size() != n)
        throw TypeError("The action " + std::string(action) + " takes " + std::to_string(n) + " arguments, " +
                        std::to_string(args.size()) + " given");
}

void add_once(std::vector<InAirKeyboard::ButtonRef>& set, const InAirKeyboard::ButtonRef& button) {
    if (std::find(set.begin(), set.end(), button) == set.end()) set.push_back(button);
}

}  // namespace

InAirKeyboard::InAirKeyboard(ViewAccess view_access, std::shared_ptr<Keyboard> keyboard,
                             std::shared_ptr<Transcriber> lirra_transcriber)
    : view(std::move(view_access)), kb(std::move(keyboard)), lirra(std::move(lirra_transcriber)) {
    // An action's arguments, spread as positional arguments; a wrong count is a TypeError.
    auto none = [](const char* name, std::function<void()> run) {
        return std::pair<std::string, Action>(name, [name, run](const std::vector<Value>& a) {
            check_count(name, a, 0);
            run();
        });
    };
    auto one = [](const char* name, std::function<void(const Value&)> run) {
        return std::pair<std::string, Action>(name, [name, run](const std::vector<Value>& a) {
            check_count(name, a, 1);
            run(a[0]);
        });
    };
    actions = {
        one("link", [this](const Value& link) { open_link(text_arg(link, "link")); }),
        none("speech_to_text", [this] { speech_to_text(); }),
        one("press_special", [this](const Value& key) { press_special_key(text_arg(key, "press_special")); }),
        none("toggle_caps_lock", [this] { toggle_caps_lock(); }),
        one("switch_layout",
            [this](const Value& layout) {
                if (!layout.is_string()) throw ValueError("Unknown keyboard layout");
                switch_keyboard_layout(layout.get<std::string>());
            }),
        one("press_special_combination", [this](const Value& keys) { kb->key_combination(keys); }),
    };
    initialise_hands();
    update_buttons(keyboard_loader.current_keyboard_layout);
}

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
    if (caps_lock && !button->action)
        for (auto& c : button->text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* member : {"x", "y"})
        if (!details.contains(member)) throw KeyError(member);
    const auto attributes = get_attributes(details);
    button->x = number(details["x"], "x of key " + key);
    button->y = number(details["y"], "y of key " + key);
    button->width = number(attributes[0], "width of key " + key);
    button->height = number(attributes[1], "height of key " + key);
    button->font_size = number(attributes[2], "font_size of key " + key);
    button->bg_colour = attributes[3];
    return button;
}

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
    std::sort(button_x_coords.begin(), button_x_coords.end());
    for (auto& [cx, ys] : button_y_coords) std::sort(ys.begin(), ys.end());
    _buttons_value = Value::object();
    for (const auto& [centre, b] : buttons)
        _buttons_value[button_id(centre)] = Value{{"text", b->text},           {"x", b->x},
                                                  {"y", b->y},                 {"width", b->width},
                                                  {"height", b->height},       {"font_size", b->font_size},
                                                  {"bg_colour", b->bg_colour}};
}

std::string InAirKeyboard::button_id(const Centre& centre) const {
    std::ostringstream s;
    s << centre.first << "," << centre.second;
    return s.str();
}

InAirKeyboard::ButtonRef InAirKeyboard::button_at(const Centre& centre) const {
    for (const auto& [c, b] : buttons)
        if (c == centre) return b;
    return nullptr;
}

// ---- finding keys

double InAirKeyboard::find_closest_value(double num, const std::vector<double>& lst) {
    const auto i = static_cast<std::size_t>(std::lower_bound(lst.begin(), lst.end(), num) - lst.begin());
    if (i == 0) return lst.front();
    if (i == lst.size()) return lst.back();
    const double p = lst[i - 1];
    const double n = lst[i];
    return num - p <= n - num ? p : n;
}

std::pair<InAirKeyboard::Centre, InAirKeyboard::ButtonRef> InAirKeyboard::get_closest_key(const Value& landmark) const {
    const auto [height, width] = view.get_frame_size();
    const Centre position{number(landmark.at(0), "a fingertip's x") * width,
                          number(landmark.at(1), "a fingertip's y") * height};
    if (button_x_coords.empty()) return {position, nullptr};
    const double cx = find_closest_value(position.first, button_x_coords);
    const double cy = find_closest_value(position.second, button_y_coords.at(cx));
    return {position, button_at({cx, cy})};
}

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
    HandState& state = hand_state(hand);
    state.key_activate[gesture] = true;
    state.time_held[gesture] = time_held;
}

void InAirKeyboard::release(const std::string& hand, const std::string& gesture) {
    HandState& state = hand_state(hand);
    state.key_activate[gesture] = false;
    state.time_held[gesture] = std::nullopt;
}

void InAirKeyboard::check_clicks(const std::string& hand, const std::string& gesture, const ButtonRef& button,
                                 std::vector<ButtonRef>& pressed_keys, std::vector<ButtonRef>& keys_to_click) {
    HandState& state = hand_state(hand);
    const double t = state.time_held[gesture].value_or(0.0);
    const ButtonRef last = state.last_key[gesture];
    const KeyboardLoader& k = keyboard_loader;
    const bool tap = k.single_tap_min <= t && t <= k.single_tap_max;
    if (tap) {
        if (!state.pressed[gesture]) {
            state.pressed[gesture] = true;
            if (last) add_once(keys_to_click, last);
        }
        if (last) add_once(pressed_keys, last);
    } else if (t >= k.hold_min_duration) {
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
        for (const auto& [centre, b] : buttons)
            if (std::find(set.begin(), set.end(), b) != set.end()) out.push_back(button_id(centre));
        return out;
    };
    view.update_display_element("in_air_keyboard_element",
                                Value{{"buttons", _buttons_value}, {"hovered_keys", ids(hovered)},
                                      {"clicked_keys", ids(clicked)}});
}

void InAirKeyboard::key_selection(const Value& landmarks) {
    std::vector<ButtonRef> hovered, clicked, to_click;
    if (!landmarks.is_null() && !landmarks.is_object())
        throw TypeError({"Fingertips must be a map of hand type to fingertips, not", landmarks.dump()});
    if (landmarks.is_object()) {
        for (const auto& [hand, tips] : landmarks.items()) {
            HandState& state = hand_state(hand);
            for (const auto& tip : tips) {
                const auto [position, button] = get_closest_key(tip);
                if (!button || !check_if_inside_button_boundary(position, *button)) continue;
                const Value& name = tip.at(2);
                if (!name.is_string() || name.get<std::string>().size() < 4)
                    throw ValueError({"A fingertip must be named <finger>_tip, not", name.dump()});
                const std::string& landmark = name.get<std::string>();
                const std::string gesture = landmark.substr(0, landmark.size() - 4) + keyboard_loader.gesture_type;
                auto active = state.key_activate.find(gesture);
                if (active == state.key_activate.end()) throw KeyError(gesture);
                if (active->second) {
                    add_once(clicked, button);
                    check_clicks(hand, gesture, button, clicked, to_click);
                } else {
                    add_once(hovered, button);
                    state.last_key[gesture] = button;
                    state.pressed[gesture] = false;
                }
            }
        }
    }
    push(hovered, clicked);
    click_buttons(to_click);
}

void InAirKeyboard::click_buttons(const std::vector<ButtonRef>& to_click) {
    for (const auto& button : to_click) {
        if (!button) continue;
        if (!button->action) {
            kb->press(button->text);
            continue;
        }
        const Value& action = *button->action;
        if (!action.is_array() || action.size() != 2 || !action[0].is_string() || !action[1].is_array())
            throw TypeError({"A key action must be [name, [arguments]], not", action.dump()});
        const std::string name = action[0].get<std::string>();
        auto it = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.first == name; });
        if (it == actions.end()) throw KeyError(name);
        it->second(std::vector<Value>(action[1].begin(), action[1].end()));
    }
}

// ---- actions

void InAirKeyboard::open_link(const std::string& link) { platform::current_platform().open_link(link); }

void InAirKeyboard::speech_to_text() {
    if (lirra->is_running())
        lirra->stop_transcribe();
    else
        lirra->start_transcribe();
}

void InAirKeyboard::press_special_key(const std::string& key) { kb->press(kb->special_key(key)); }

void InAirKeyboard::toggle_caps_lock() {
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
    keyboard_loader.current_keyboard_layout = keys;
}

void InAirKeyboard::clear_keyboard_keys() {
    view.update_display_element("in_air_keyboard_element",
                                Value{{"buttons", Value::object()}, {"hovered_keys", Value::array()},
                                      {"clicked_keys", Value::array()}});
}

}  // namespace velquin
