#pragma once
// The desktop keyboard handler: shortcuts and single keys for the focused application, the
// in-air keyboard's keys and dictated text. No configuration, no state beyond its controller.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.hpp"
#include "platform/input_layers.hpp"
#include "platform/senders.hpp"

namespace velquin {

class Keyboard {
public:
    using ControllerKey = platform::ControllerKey;

    Keyboard();

    // ---- bound by the events file (no arguments)
    // Scan-code taps on the calling thread.
    void up_arrow_press();
    void down_arrow_press();
    void right_arrow_press();
    void left_arrow_press();
    // Paced hotkeys and presses.
    void cut();
    void copy();
    void paste();
    void undo();
    void print();
    void save();
    void switch_();  // "switch"
    void help();
    void close();
    void windows_key();
    void windows_run();
    void macros();
    void right_arrow();
    void left_arrow();
    void escape();
    void full_screen();
    void space();
    void page_up();
    void page_down();
    void volume_up();
    void volume_down();

    // ---- reached from code only
    // Scan-code tap, key down, key up, each on a new sender thread.
    void key_press(const std::string& key);
    void key_down(const std::string& key);
    void key_up(const std::string& key);
    // Virtual-key down then up at once; `key` is one character or a value of special_keys.
    void press(const ControllerKey& key);
    // Every key down in list order, then every key up in the same order. `keys` is a list of
    // key names or a text taken character by character. When a key cannot go down, the keys
    // already down are released and the error goes on.
    void key_combination(const Value& keys);
    // Why key_combination(keys) would refuse `keys` (checked with the same tables), "" when it
    // would send them.
    static std::string combination_problem(const Value& keys);
    // One key down (or up) per name, in order; names of more than one character that are in
    // special_keys become that key.
    void press_release_keys(const Value& keys, bool press);
    // Types the phrase and then Enter through the paced layer.
    void type_write(const std::string& phrase);
    // The same, stopping before the next key (Enter included) once `go_on` answers false.
    void type_write(const std::string& phrase, const std::function<bool()>& go_on);

    // The 26 named keys, in table order.
    const std::vector<std::pair<std::string, platform::VirtualKey>>& special_keys() const { return _special_keys; }
    // The value of one named key; KeyError naming it when there is none.
    platform::VirtualKey special_key(const std::string& name) const;

private:
    enum class Send { tap, down, up };
    void _run_thread(Send method, std::string key);
    // The elements of a list, or the characters of a text; TypeError for anything else.
    static std::vector<Value> key_list(const Value& keys);
    // TypeError for an element that is not a text.
    static ControllerKey controller_key(const Value& element);

    platform::KeyboardController kb;
    std::vector<std::pair<std::string, platform::VirtualKey>> _special_keys;
    platform::SenderThreads _threads;
};

}  // namespace velquin
