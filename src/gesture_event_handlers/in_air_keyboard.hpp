#pragma once
// The in-air keyboard: keys drawn into the camera view, pointed at with configured fingertips
// and clicked by pinching. A short pinch types the key hovered before it once; a long pinch
// repeats it every frame (for a key with an action only when it is holdable).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.hpp"
#include "gesture_event_handlers/handler_support.hpp"
#include "gesture_event_handlers/keyboard_loader.hpp"

namespace velquin {

class Keyboard;
class Transcriber;

struct Button {
    std::string text;
    double x = 0, y = 0;
    double width = 0, height = 0;
    double font_size = 0;
    Value bg_colour;
    std::optional<Value> action;  // [name, [arguments...]]

    std::pair<double, double> get_position() const { return {x, y}; }
    std::pair<double, double> get_size() const { return {width, height}; }
};

class InAirKeyboard {
public:
    using ButtonRef = std::shared_ptr<Button>;
    using Centre = std::pair<double, double>;

    // Reads its settings and the first layout; pushes nothing.
    InAirKeyboard(ViewAccess view, std::shared_ptr<Keyboard> keyboard, std::shared_ptr<Transcriber> lirra_transcriber);

    // landmarks: hand type -> list of [x, y, "<finger>_tip"], x and y fractions of the frame.
    void key_selection(const Value& landmarks);
    void click(const std::string& hand, const std::string& gesture, double time_held);
    void release(const std::string& hand, const std::string& gesture);
    void clear_keyboard_keys();

    // Why clicking some key of the in-air keyboard file would fail, checked with the rules every
    // click passes (the keyboard's actions and their arguments, its special keys, the characters
    // that can be typed): "key \"<name>\": <problem>" for the first such key, "" when none.
    static std::string file_problem(const Value& document);

    // ---- internal steps, public for the tests
    void initialise_hands();
    void update_buttons(const Value& layout);
    ButtonRef create_button(const std::string& key);
    void update_button_coordinates(const ButtonRef& button);
    // [width, height, font_size, bg_colour]; ValueError "Unknown key <member>" for a member of
    // the wrong type.
    std::vector<Value> get_attributes(const Value& key_details) const;
    // (position in view pixels, the key of the nearest column and, within it, nearest row);
    // none for the key when the layout has no keys.
    std::pair<Centre, ButtonRef> get_closest_key(const Value& landmark) const;
    static double find_closest_value(double num, const std::vector<double>& lst);
    static bool check_if_inside_button_boundary(const Centre& position, const Button& button);
    void click_buttons(const std::vector<ButtonRef>& buttons);

    void open_link(const std::string& link);
    void speech_to_text();
    void press_special_key(const std::string& key);
    void toggle_caps_lock();
    void switch_keyboard_layout(const std::string& layout);

    struct HandState {
        std::map<std::string, bool> pressed;
        std::map<std::string, bool> key_activate;
        std::map<std::string, std::optional<double>> time_held;
        std::map<std::string, ButtonRef> last_key;
    };

    bool caps_lock = false;
    // centre -> button, in the order centres were first filed
    std::vector<std::pair<Centre, ButtonRef>> buttons;
    std::vector<double> button_x_coords;
    std::map<double, std::vector<double>> button_y_coords;
    std::map<std::string, HandState> hands;
    KeyboardLoader keyboard_loader;

private:
    using Action = std::function<void(const std::vector<Value>&)>;
    HandState& hand_state(const std::string& hand);
    ButtonRef button_at(const Centre& centre) const;
    void check_clicks(const std::string& hand, const std::string& gesture, const ButtonRef& button,
                      std::vector<ButtonRef>& pressed_keys, std::vector<ButtonRef>& keys_to_click);
    void push(const std::vector<ButtonRef>& hovered, const std::vector<ButtonRef>& clicked);
    std::string button_id(const Centre& centre) const;

    ViewAccess view;
    std::shared_ptr<Keyboard> kb;
    std::shared_ptr<Transcriber> lirra;
    std::vector<std::pair<std::string, Action>> actions;
    // The overlay's record of `buttons`, rebuilt with them.
    Value _buttons_value = Value::object();
};

}  // namespace velquin
