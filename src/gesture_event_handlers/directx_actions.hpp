#pragma once
// Key and click senders in the form games read (scan codes). Every operation starts one sender
// thread and returns at once; the layer's pauses pass on that thread.
#include <string>

#include "core/value.hpp"
#include "platform/senders.hpp"

namespace velquin::directx_actions {

class Keyboard {
public:
    // `starter` makes the sender threads (std::thread when empty).
    explicit Keyboard(platform::ThreadStarter starter = {}) : _threads(std::move(starter)) {}

    // `key` is a key name of the scan-code layer. A key down or up of anything else (none, a
    // number, an unknown name) sends nothing; a tap of a key that is not a text fails on its
    // own thread, reported on stderr. A key up that gets no thread is sent on the calling one.
    void key_press(const Value& key);
    void key_down(const Value& key);
    void key_up(const Value& key);

private:
    enum class Send { tap, down, up };
    void _run_thread(Send method, Value key);
    platform::SenderThreads _threads;
};

class Clicker {
public:
    explicit Clicker(platform::ThreadStarter starter = {}) : _threads(std::move(starter)) {}

    // One click where the cursor stands; the cursor does not move.
    void left_click();
    void right_click();

private:
    // "left" clicks the left button, any other text the right one.
    void _click(const std::string& click = "left");
    platform::SenderThreads _threads;
};

}  // namespace velquin::directx_actions
