/*
 * Turns keyboard requests into system input by several routes. Shortcuts and phrases go through a
 * paced layer and arrow taps through a scan-code layer, each layer built afresh for the call,
 * while single-key sends are handed to sender threads. Lists or texts of keys go through the one
 * controller the object holds: they are split into elements, and each element is resolved to a
 * character or a virtual key just before it is sent.
 */
#include "gesture_event_handlers/keyboard.hpp"

#include "core/errors.hpp"
#include "tools/json_editors/utf8.hpp"

namespace velquin {

namespace {

void hotkey(std::vector<std::string> keys) { platform::PacedInput().hotkey(keys); }

// Counts the bytes that are not UTF-8 continuation bytes: "é" is C3 A9, C3 counts and A9 does not,
// so the result is 1.
std::size_t character_count(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// A text split into its characters (UTF-8 sequences kept whole).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        std::uint32_t cp = 0;
        // A sequence that cannot be decoded advances by one byte from its start, so the loop
        // always ends and that byte becomes an element of its own.
        if (!utf8::next(text, i, cp)) i = start + 1;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

Keyboard::Keyboard() : kb(), _special_keys(platform::special_key_table()) {}

void Keyboard::up_arrow_press() { platform::ScanCodeInput().tap("up"); }
void Keyboard::down_arrow_press() { platform::ScanCodeInput().tap("down"); }
void Keyboard::right_arrow_press() { platform::ScanCodeInput().tap("right"); }
void Keyboard::left_arrow_press() { platform::ScanCodeInput().tap("left"); }

void Keyboard::cut() { hotkey({"ctrl", "x"}); }
void Keyboard::copy() { hotkey({"ctrl", "c"}); }
void Keyboard::paste() { hotkey({"ctrl", "v"}); }
void Keyboard::undo() { hotkey({"ctrl", "z"}); }
void Keyboard::print() { hotkey({"ctrl", "p"}); }
void Keyboard::save() { hotkey({"ctrl", "s"}); }
void Keyboard::switch_() { hotkey({"ctrl", "shift", "tab"}); }
void Keyboard::help() { hotkey({"f1"}); }
void Keyboard::close() { hotkey({"alt", "f4"}); }
void Keyboard::windows_key() { hotkey({"win"}); }
void Keyboard::windows_run() { hotkey({"win", "r"}); }
void Keyboard::macros() {
    windows_run();
    platform::PacedInput().typewrite("cmd\n");
}
void Keyboard::right_arrow() { platform::PacedInput().press("right"); }
void Keyboard::left_arrow() { platform::PacedInput().press("left"); }
void Keyboard::escape() { hotkey({"esc"}); }
void Keyboard::full_screen() { hotkey({"shift", "f5"}); }
void Keyboard::space() { hotkey({"space"}); }
void Keyboard::page_up() { hotkey({"pageup"}); }
void Keyboard::page_down() { hotkey({"pagedown"}); }
void Keyboard::volume_up() { hotkey({"volumeup"}); }
void Keyboard::volume_down() { hotkey({"volumedown"}); }

void Keyboard::key_press(const std::string& key) { _run_thread(Send::tap, key); }
void Keyboard::key_down(const std::string& key) { _run_thread(Send::down, key); }
void Keyboard::key_up(const std::string& key) { _run_thread(Send::up, key); }

void Keyboard::_run_thread(Send method, std::string key) {
    // Sends of one key keep their order, so a key up never overtakes its key down.
    std::string order = key;
    // The order text is a separate copy because the capture moves key away; the task owns its text
    // and does not depend on the caller's string.
    _threads.run(order, [method, key = std::move(key)] {
        platform::ScanCodeInput layer;
        switch (method) {
            case Send::tap: layer.tap(key); break;
            case Send::down: layer.key_down(key); break;
            case Send::up: layer.key_up(key); break;
        }
    });
}

void Keyboard::press(const ControllerKey& key) {
    kb.press(key);
    kb.release(key);
}

platform::VirtualKey Keyboard::special_key(const std::string& name) const {
    for (const auto& [n, key] : _special_keys)
        if (n == name) return key;
    throw KeyError(name);
}

std::vector<Value> Keyboard::key_list(const Value& keys) {
    std::vector<Value> elements;
    if (keys.is_string()) {
        for (auto& c : characters(keys.get<std::string>())) elements.emplace_back(std::move(c));
    } else if (keys.is_array()) {
        elements.assign(keys.begin(), keys.end());
    } else {
        throw TypeError({"Keys must be a list of key names or a text, not", keys.dump()});
    }
    return elements;
}

// A longer name missing from the table comes back unchanged as text, so an unknown name is not
// refused here but left to the controller.
Keyboard::ControllerKey Keyboard::controller_key(const Value& element) {
    if (!element.is_string()) throw TypeError({"A key name must be a text, not", element.dump()});
    const auto& name = element.get<std::string>();
    // A one-character name is never looked up, so "c" stays the character c.
    if (character_count(name) != 1)
        for (const auto& [n, vk] : platform::special_key_table())
            if (n == name) return vk;
    return name;
}

// The type tests come before key_list and controller_key, which would throw on the same input;
// here the first problem is returned as text instead. An empty list or text has no problem.
std::string Keyboard::combination_problem(const Value& keys) {
    if (!keys.is_string() && !keys.is_array()) return "must be a list of key names or a text, not " + keys.dump();
    for (const auto& element : key_list(keys)) {
        if (!element.is_string()) return "holds " + element.dump() + ", which is no key name";
        if (platform::controller_key_problem(controller_key(element)))
            return "holds " + element.dump() + ", which is neither one character of the basic plane nor a special key";
    }
    return "";
}

void Keyboard::press_release_keys(const Value& keys, bool press) {
    for (const auto& element : key_list(keys)) {
        const auto key = controller_key(element);
        // Keys pressed here stay down until a later call releases them.
        press ? kb.press(key) : kb.release(key);
    }
}

void Keyboard::key_combination(const Value& keys) {
    std::vector<ControllerKey> down;
    try {
        for (const auto& element : key_list(keys)) {
            const auto key = controller_key(element);
            kb.press(key);
            // Recorded only once the press has returned. For ["a", "b", 5], a and b go down, 5
            // raises TypeError, and the handler releases just a and b.
            down.push_back(key);
        }
    } catch (...) {
        // Leave no key held by a combination that could not be completed.
        for (const auto& key : down) kb.release(key);
        throw;
    }
    // Repeated keys are released as often as they were pressed.
    for (const auto& key : down) kb.release(key);
}

void Keyboard::type_write(const std::string& phrase) { platform::PacedInput().typewrite(phrase + "\n"); }

// Enter is part of the same text, so go_on governs it too.
void Keyboard::type_write(const std::string& phrase, const std::function<bool()>& go_on) {
    platform::PacedInput().typewrite(phrase + "\n", go_on);
}

}  // namespace velquin
