/*
 * Turns pointer, wheel and key requests into INPUT records and hands them to Platform::SendInput,
 * tagged with the layer they came from. The virtual-key controllers send at once, with neither
 * fail-safe nor pause. The scan-code and paced operations check the fail-safe first, send next and
 * pause last, so a tripped check throws before the call's first record. The objects hold a plain
 * pointer to a Platform they do not own, which must outlive them. The state shared across objects
 * is a pair of process-wide switches, one per fail-safe layer.
 */
#include "platform/input_layers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/whole_number.hpp"

namespace velquin::platform {

const char* button_name(Button button) {
    switch (button) {
        case Button::left: return "left";
        case Button::right: return "right";
        case Button::middle: return "middle";
    }
    // Reached just by a value cast from outside the three enumerators; button_flag answers 0 for
    // the same case.
    return "?";
}

FailSafeError::FailSafeError()
    : RuntimeError{"Fail-safe triggered: the mouse pointer is at the top-left corner (0, 0) of the "
                   "screen; move it away to send input again."} {}

namespace {

int trunc_int(double v) { return saturating_int(v); }

std::uint32_t button_flag(Button button, bool down) {
    switch (button) {
        case Button::left: return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        case Button::right: return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        case Button::middle: return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    }
    return 0;
}

bool at_fail_safe_point(Platform& platform) { return platform.GetCursorPos() == POINT{0, 0}; }

// Decodes one UTF-8 code point that must be the whole text; none otherwise.
std::optional<char32_t> single_code_point(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[0]);
    // The lead byte's high bits give the sequence length: 0 for one byte, 110 for two, 1110 for
    // three, 11110 for four. A continuation byte or any other pattern in first place gives 0 and
    // is refused below.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || s.size() != len) return std::nullopt;
    // Keeps the payload bits of the lead byte; the loop appends six bits per continuation byte.
    // For the bytes C3 A9 the start is 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b >> 6) != 0x2) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

// One switch per layer, so turning the paced one off leaves the scan-code one as it was. They are
// atomic because every object on every thread reads the same flag.
std::atomic<bool> scan_code_fail_safe{true};
std::atomic<bool> paced_fail_safe{true};

}  // namespace

// ---- virtual-key layer ----------------------------------------------------------------------

POINT MouseController::position() const { return platform_->GetCursorPos(); }

void MouseController::set_position(double x, double y) {
    platform_->SetCursorPos(Layer::virtual_key, trunc_int(x), trunc_int(y));
}

void MouseController::move(double dx, double dy) {
    // The offset is added to the pointer's real position as a double, and the sum is truncated,
    // not the offset. No fraction is kept between calls: from x = 100, two moves of 0.6 both end
    // at 100.
    const POINT p = position();
    set_position(p.x + dx, p.y + dy);
}

void MouseController::button_record(Button button, bool down) {
    MOUSEINPUT m;
    m.dwFlags = button_flag(button, down);
    platform_->SendInput(Layer::virtual_key, button_name(button), INPUT::mouse(m));
}

void MouseController::press(Button button) { button_record(button, true); }
void MouseController::release(Button button) { button_record(button, false); }

void MouseController::click(Button button, int count) {
    for (int i = 0; i < count; ++i) {
        button_record(button, true);
        button_record(button, false);
    }
}

std::int32_t MouseController::wheel_delta(double steps) {
    // NaN has to be caught before the clamp, which compares and would pass it through. With
    // WHEEL_DELTA at 120, 0.5 steps give 60 and 250 steps are held to 100, giving 12000.
    if (std::isnan(steps)) return 0;
    return saturating_int(std::clamp(steps, -MAX_WHEEL_NOTCHES, MAX_WHEEL_NOTCHES) * WHEEL_DELTA);
}

void MouseController::scroll(double dx, double dy) {
    auto wheel = [&](double steps, std::uint32_t flag, const char* name) {
        if (steps == 0 || std::isnan(steps)) return;
        MOUSEINPUT m;
        m.dwFlags = flag;
        // mouseData is unsigned, so a negative delta travels as its two's complement bits: -120
        // becomes 0xFFFFFF88.
        m.mouseData = static_cast<std::uint32_t>(wheel_delta(steps));
        platform_->SendInput(Layer::virtual_key, name, INPUT::mouse(m));
    };
    wheel(dy, MOUSEEVENTF_WHEEL, "wheel");
    wheel(dx, MOUSEEVENTF_HWHEEL, "hwheel");
}

const char* controller_key_problem(const ControllerKey& key) {
    const auto* text = std::get_if<std::string>(&key);
    if (!text) return nullptr;
    const auto cp = single_code_point(*text);
    if (!cp) return "A key must be a single character or a special key, not:";
    // The character is sent in the 16-bit wScan field, so a code point above 0xFFFF would be cut
    // to another character.
    if (*cp > 0xFFFF) return "A character outside the basic plane has no key:";
    return nullptr;
}

int WheelNotches::add(std::int32_t delta) {
    // The remainder is dropped before the new delta is added, so a reversal starts from zero. With
    // WHEEL_DELTA at 120, deltas of 50, 50, 50 return 0, 0, 1 and leave 30; a following -30 then
    // carries -30, not 0.
    if ((carried_ > 0 && delta < 0) || (carried_ < 0 && delta > 0)) carried_ = 0;
    carried_ += delta;
    const auto notches = static_cast<int>(carried_ / WHEEL_DELTA);
    // Division truncates toward zero, so what stays has the sign of the movement and is smaller
    // than one notch. The 64-bit carry leaves room for any 32-bit delta on top of it.
    carried_ -= static_cast<std::int64_t>(notches) * WHEEL_DELTA;
    return notches;
}

void KeyboardController::send(const ControllerKey& key, bool down) {
    KEYBDINPUT k;
    std::string name;
    if (const auto* vk = std::get_if<VirtualKey>(&key)) {
        k.wVk = vk->vk;
        k.wScan = map_virtual_key(vk->vk);
        name = keysym_name_for_vk(vk->vk);
    } else {
        const auto& text = std::get<std::string>(key);
        // Must come before the dereference below, which relies on the text being exactly one code
        // point. A release goes through the same test as a press.
        if (const char* problem = controller_key_problem(key)) throw ValueError{problem, "\"" + text + "\""};
        k.wScan = static_cast<std::uint16_t>(*single_code_point(text));
        k.dwFlags = KEYEVENTF_UNICODE;
        name = text;
    }
    if (!down) k.dwFlags |= KEYEVENTF_KEYUP;
    platform_->SendInput(Layer::virtual_key, name, INPUT::keyboard(k));
}

void KeyboardController::press(const ControllerKey& key) { send(key, true); }
void KeyboardController::release(const ControllerKey& key) { send(key, false); }
void KeyboardController::tap(const ControllerKey& key) {
    press(key);
    release(key);
}

KeyboardController::Pressed::Pressed(KeyboardController& controller, std::vector<ControllerKey> keys)
    : controller_(controller) {
    try {
        for (auto& key : keys) {
            controller_.press(key);
            // Recorded after the press returns, so a key whose press threw is not released. The
            // move also has to wait until press has read the key.
            down_.push_back(std::move(key));
        }
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so the keys already
        // down are released here.
        release_all();
        throw;
    }
}

KeyboardController::Pressed::~Pressed() { release_all(); }

void KeyboardController::Pressed::release_all() {
    while (!down_.empty()) {
        // Each release is tried on its own, so one failure does not leave the remaining keys down,
        // and no exception escapes the destructor. The key is popped either way, which ends the
        // loop.
        try {
            controller_.release(down_.back());
        } catch (...) {
            // a key that went down always has a valid release
        }
        down_.pop_back();
    }
}

// ---- scan-code layer ------------------------------------------------------------------------

void ScanCodeInput::set_fail_safe(bool on) { scan_code_fail_safe = on; }
bool ScanCodeInput::fail_safe() { return scan_code_fail_safe; }

void ScanCodeInput::check_fail_safe() const {
    // The switch is tested first, so the pointer is not read while the fail-safe is off.
    if (scan_code_fail_safe && at_fail_safe_point(*platform_)) throw FailSafeError();
}

bool ScanCodeInput::send_key(std::string_view key, bool up) {
    const auto entry = scan_code_key(key);
    if (!entry) return false;
    const bool arrow = is_arrow_key(key);
    // Num Lock is read anew for each record pair, and just for arrows. When it is on, "left" sends
    // 0xE0 down, 0x4B down on the press, then 0x4B up, 0xE0 up on the release, so the prefix
    // encloses the key.
    const bool num_lock = arrow && platform_->key_toggled(VK_NUMLOCK);
    auto record = [&](std::uint16_t scan, std::uint32_t flags) {
        KEYBDINPUT k;
        k.wScan = scan;
        k.dwFlags = KEYEVENTF_SCANCODE | flags | (up ? KEYEVENTF_KEYUP : 0);
        platform_->SendInput(Layer::scan_code, key, INPUT::keyboard(k));
    };
    if (num_lock && !up) record(SCAN_EXTENDED_PREFIX, 0);
    record(entry->scan, entry->extended ? KEYEVENTF_EXTENDEDKEY : 0);
    if (num_lock && up) record(SCAN_EXTENDED_PREFIX, 0);
    return true;
}

void ScanCodeInput::key_down(std::string_view key) {
    check_fail_safe();
    send_key(key, false);
    platform_->pause(Layer::scan_code, PAUSE);
}

void ScanCodeInput::key_up(std::string_view key) {
    check_fail_safe();
    send_key(key, true);
    platform_->pause(Layer::scan_code, PAUSE);
}

void ScanCodeInput::tap(std::string_view key) {
    std::string name(key);
    if (name.size() > 1)
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    check_fail_safe();
    key_down(name);
    // The down went out: its up must follow, whatever the pointer does meanwhile.
    bool tripped = false;
    // A trip found here is remembered instead of thrown, because the key is already down.
    try {
        check_fail_safe();
    } catch (const FailSafeError&) {
        tripped = true;
    }
    // Calls send_key directly: key_up checks the fail-safe itself and would throw before sending
    // the up.
    send_key(name, true);
    platform_->pause(Layer::scan_code, PAUSE);
    if (tripped) throw FailSafeError();
    platform_->pause(Layer::scan_code, PAUSE);
}

void ScanCodeInput::click(Button button) {
    check_fail_safe();
    MOUSEINPUT m;
    m.dwFlags = button_flag(button, true) | button_flag(button, false);
    platform_->SendInput(Layer::scan_code, button_name(button), INPUT::mouse(m));
    platform_->pause(Layer::scan_code, PAUSE);
}

void ScanCodeInput::move_to(int x, int y, bool check) {
    if (check) check_fail_safe();
    // Held to at least 1 so that a metric of 0 cannot lead to a division by zero.
    const int w = std::max(1, platform_->GetSystemMetrics(SM_CXSCREEN));
    const int h = std::max(1, platform_->GetSystemMetrics(SM_CYSCREEN));
    MOUSEINPUT m;
    // Absolute moves use a 65536-step scale across the screen, and the product is taken in double
    // to avoid int overflow. The + 1 makes up for the floor: on a width of 1920, x = 1 gives 34,
    // and 34 * 1920 / 65536 is 0.996, short of pixel 1, while 35 gives 1.025.
    m.dx = saturating_int(std::floor(static_cast<double>(x) * 65536 / w) + 1);
    m.dy = saturating_int(std::floor(static_cast<double>(y) * 65536 / h) + 1);
    m.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    platform_->SendInput(Layer::scan_code, "", INPUT::mouse(m));
    platform_->pause(Layer::scan_code, PAUSE);
}

// ---- paced layer ----------------------------------------------------------------------------

void PacedInput::set_fail_safe(bool on) { paced_fail_safe = on; }
bool PacedInput::fail_safe() { return paced_fail_safe; }

void PacedInput::check_fail_safe() const {
    if (paced_fail_safe && at_fail_safe_point(*platform_)) throw FailSafeError();
}

void PacedInput::send_key(std::string_view name, const PacedKey& key, bool up) {
    KEYBDINPUT k;
    // key.shift is not looked at here; stroke acts on it, hotkey does not. A hotkey that needs
    // Shift must list "shift" as a key of its own.
    k.wVk = key.vk;
    k.wScan = map_virtual_key(key.vk);
    k.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    platform_->SendInput(Layer::paced, name, INPUT::keyboard(k));
}

void PacedInput::stroke(std::string_view name, const PacedKey& key) {
    const PacedKey shift{VK_SHIFT, false};
    // Shift encloses the key's own down and up: "A" sends Shift down, A down, A up, Shift up.
    if (key.shift) send_key("shift", shift, false);
    send_key(name, key, false);
    send_key(name, key, true);
    if (key.shift) send_key("shift", shift, true);
}

void PacedInput::hotkey(const std::vector<std::string>& keys) {
    check_fail_safe();
    // All names are resolved before the first record, so the ups mirror exactly the keys that went
    // down. For ctrl, shift, esc the ups are esc, shift, ctrl; with no known name just the pause
    // remains.
    std::vector<std::pair<std::string, PacedKey>> known;
    for (const auto& name : keys)
        if (auto k = paced_key(name)) known.emplace_back(name, *k);
    for (const auto& [name, key] : known) send_key(name, key, false);
    for (auto it = known.rbegin(); it != known.rend(); ++it) send_key(it->first, it->second, true);
    platform_->pause(Layer::paced, PAUSE);
}

void PacedInput::press(std::string_view key) {
    check_fail_safe();
    if (auto k = paced_key(key)) stroke(key, *k);
    platform_->pause(Layer::paced, PAUSE);
}

void PacedInput::typewrite(std::string_view text) { typewrite(text, [] { return true; }); }

void PacedInput::typewrite(std::string_view text, const std::function<bool()>& go_on) {
    // Checked once for the whole text, not between characters; go_on is the way to stop a long
    // text midway, and the final pause still follows.
    check_fail_safe();
    for (char c : text) {
        if (!go_on()) break;
        const std::string name(1, c);
        // The text is walked byte by byte, and vk_key_scan knows ASCII characters alone, so each
        // byte of a multi-byte UTF-8 character is skipped. A newline is passed on under the name
        // "enter".
        if (auto k = vk_key_scan(static_cast<unsigned char>(c))) stroke(name == "\n" ? "enter" : name, *k);
    }
    platform_->pause(Layer::paced, PAUSE);
}

}  // namespace velquin::platform
