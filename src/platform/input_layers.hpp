#pragma once
// The three input layers over a Platform:
//  - virtual-key controllers (MouseController, KeyboardController): records at once, no pauses;
//  - ScanCodeInput: keys as scan codes for games, a pause after each operation, a fail-safe;
//  - PacedInput: desktop automation (hotkeys, presses, typing), a pause after each call, a
//    fail-safe that the touch and pen handlers switch off for the whole process.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/errors.hpp"
#include "platform/keys.hpp"
#include "platform/platform.hpp"

namespace velquin::platform {

enum class Button { left, right, middle };
const char* button_name(Button button);

// Raised by the scan-code and paced layers when the pointer rests on (0, 0); nothing is sent.
class FailSafeError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
    FailSafeError();
};

// ---- virtual-key layer ----------------------------------------------------------------------

class MouseController {
public:
    explicit MouseController(Platform& platform = current_platform()) : platform_(&platform) {}

    // GetCursorPos.
    POINT position() const;
    // Each coordinate truncated toward zero, then SetCursorPos.
    void set_position(double x, double y);
    // Read, add, place.
    void move(double dx, double dy);
    void press(Button button);
    void release(Button button);
    // `count` down-up pairs back to back at the current position.
    void click(Button button, int count = 1);
    // One wheel record per non-zero axis: delta int(steps * WHEEL_DELTA); vertical positive is
    // away from the user, horizontal positive is to the right. A turn of more than
    // MAX_WHEEL_NOTCHES either way is held to it.
    void scroll(double dx, double dy);
    // However large an amount a gesture computes, one turn never floods the desktop.
    static constexpr double MAX_WHEEL_NOTCHES = 100;
    // The delta of the record scroll() sends for `steps` of one axis (0 for NaN).
    static std::int32_t wheel_delta(double steps);

private:
    void button_record(Button button, bool down);
    Platform* platform_;
};

// Wheel deltas made into whole notches (WHEEL_DELTA each): what is left of a notch waits for the
// next delta the same way, and a delta the other way drops it, as it belongs to a movement that
// ended.
class WheelNotches {
public:
    // The whole notches this delta completes, signed.
    int add(std::int32_t delta);

private:
    std::int64_t carried_ = 0;
};

// A key for the keyboard controller: a text of exactly one character, or a virtual key.
using ControllerKey = std::variant<std::string, VirtualKey>;
// Why the keyboard controller refuses `key` (the first part of its error), or none.
const char* controller_key_problem(const ControllerKey& key);

class KeyboardController {
public:
    explicit KeyboardController(Platform& platform = current_platform()) : platform_(&platform) {}

    // A text of more than one character, or an empty text, is refused with a ValueError before
    // anything is sent.
    void press(const ControllerKey& key);
    void release(const ControllerKey& key);
    // press then release.
    void tap(const ControllerKey& key);

    // Holds keys down in order while alive; releases them in reverse order when it ends,
    // also when the body throws. A key that fails to go down releases those already down.
    class Pressed {
    public:
        Pressed(KeyboardController& controller, std::vector<ControllerKey> keys);
        ~Pressed();
        Pressed(Pressed&&) = delete;
        Pressed(const Pressed&) = delete;
        Pressed& operator=(const Pressed&) = delete;

    private:
        void release_all();
        KeyboardController& controller_;
        std::vector<ControllerKey> down_;
    };

private:
    void send(const ControllerKey& key, bool down);
    Platform* platform_;
};

// ---- scan-code layer ------------------------------------------------------------------------

class ScanCodeInput {
public:
    static constexpr double PAUSE = 0.1;
    explicit ScanCodeInput(Platform& platform = current_platform()) : platform_(&platform) {}

    // Process-wide, on at start; the paced layer's switch does not touch it.
    static void set_fail_safe(bool on);
    static bool fail_safe();

    // Exact name match; an unknown name sends nothing (and still pauses).
    void key_down(std::string_view key);
    void key_up(std::string_view key);
    // Names longer than one character are lower-cased; down, up, one more pause. Once the down
    // was sent the up is always sent, even when the fail-safe trips in between (it then raises
    // after the up).
    void tap(std::string_view key);
    // One record carrying both the button's down and up flags, at the current position.
    void click(Button button);
    // Absolute move (MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, scaled by the primary screen),
    // then the pause. With check_fail_safe false the move is made even from (0, 0): the touch
    // and pen injectors re-show the pointer that way.
    void move_to(int x, int y, bool check_fail_safe = true);

private:
    void check_fail_safe() const;
    bool send_key(std::string_view key, bool up);
    Platform* platform_;
};

// ---- paced layer ----------------------------------------------------------------------------

class PacedInput {
public:
    static constexpr double PAUSE = 0.1;
    explicit PacedInput(Platform& platform = current_platform()) : platform_(&platform) {}

    // Process-wide, on at start; the touch and pen handlers switch it off for good.
    static void set_fail_safe(bool on);
    static bool fail_safe();

    // Keys down in order, up in reverse order, then one pause. Unknown names are skipped.
    void hotkey(const std::vector<std::string>& keys);
    // Key down then key up, then one pause.
    void press(std::string_view key);
    // Each character down and up in turn (Shift held where the character needs it), "\n" as
    // Enter, characters without a key skipped; then one pause.
    void typewrite(std::string_view text);
    // The same, stopping before the next character once `go_on` answers false.
    void typewrite(std::string_view text, const std::function<bool()>& go_on);

private:
    void check_fail_safe() const;
    void send_key(std::string_view name, const PacedKey& key, bool up);
    void stroke(std::string_view name, const PacedKey& key);
    Platform* platform_;
};

}  // namespace velquin::platform
