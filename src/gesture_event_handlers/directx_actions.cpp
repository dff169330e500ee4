#include "gesture_event_handlers/directx_actions.hpp"

#include "core/errors.hpp"
#include "platform/input_layers.hpp"

namespace velquin::directx_actions {

void Keyboard::key_press(const Value& key) { _run_thread(Send::tap, key); }
void Keyboard::key_down(const Value& key) { _run_thread(Send::down, key); }
void Keyboard::key_up(const Value& key) { _run_thread(Send::up, key); }

void Keyboard::_run_thread(Send method, Value key) {
    // Sends of one key keep the order they were asked in, so a key up never overtakes its key
    // down; different keys go out independently.
    const std::string order = key.is_string() ? key.get<std::string>() : key.dump();
    // A key up that cannot get a thread still goes out, so no key is left held.
    const auto if_refused = method == Send::up ? platform::SenderThreads::IfRefused::send_here
                                               : platform::SenderThreads::IfRefused::drop;
    _threads.run(order, [method, key = std::move(key)] {
        platform::ScanCodeInput layer;
        if (method == Send::tap) {
            if (!key.is_string()) throw TypeError({"A key to tap must be a text, not", key.dump()});
            layer.tap(key.get<std::string>());
            return;
        }
        // Not a key name: nothing goes out, but the layer's check and pause still run.
        const std::string name = key.is_string() ? key.get<std::string>() : std::string();
        if (method == Send::down)
            layer.key_down(name);
        else
            layer.key_up(name);
    }, if_refused);
}

void Clicker::left_click() {
    _threads.run("click", [this] { _click(); });
}

void Clicker::right_click() {
    _threads.run("click", [this] { _click("right"); });
}

void Clicker::_click(const std::string& click) {
    platform::ScanCodeInput().click(click == "left" ? platform::Button::left : platform::Button::right);
}

}  // namespace velquin::directx_actions
