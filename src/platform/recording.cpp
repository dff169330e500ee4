/*
 * Simulates the desktop in memory and logs the requests made of it. A call locks the one mutex,
 * updates the simulated state, and appends an entry with its arguments and outcome. Readers of the
 * log take a copy through log() and turn it into text with describe() after the lock is released.
 * Outcomes come from the options, which the setters can change between calls, and for touch and
 * pen injection also from queues of one-time results.
 */
#include "platform/recording.hpp"

#include "platform/keys.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace velquin::platform {

namespace {

std::string hex(std::uint64_t v) {
    char buf[32];
    // %llx needs exactly unsigned long long, hence the cast. The longest result, 0x and sixteen
    // digits, fits the buffer with its terminator.
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Stream formatting drops trailing zeros, so a pause of 0.1 reads "0.1" where std::to_string would
// give "0.100000".
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string point(const POINT& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

std::string values(const INPUT& in) {
    if (in.type == INPUT_KEYBOARD) {
        const auto& k = in.ki;
        std::string s;
        // The flags decide which field carries the key. The character flag is tested first, so a
        // record with both flags set prints as unicode.
        if (k.dwFlags & KEYEVENTF_UNICODE)
            s = "unicode=" + hex(k.wScan);
        else if (k.dwFlags & KEYEVENTF_SCANCODE)
            s = "scan=" + hex(k.wScan);
        else
            s = "vk=" + hex(k.wVk);
        return s + " flags=" + hex(k.dwFlags);
    }
    const auto& m = in.mi;
    // mouseData is unsigned but holds a signed wheel delta: a stored 0xffffff88 is cast back and
    // prints as data=-120.
    return "dx=" + std::to_string(m.dx) + " dy=" + std::to_string(m.dy) +
           " data=" + std::to_string(static_cast<std::int32_t>(m.mouseData)) + " flags=" + hex(m.dwFlags);
}

// Contacts keep the order of the call and are joined by "; ". An empty list gives an empty string,
// which describe() leaves out together with its leading space.
std::string values(const std::vector<POINTER_TOUCH_INFO>& contacts) {
    std::string s;
    for (const auto& c : contacts) {
        if (!s.empty()) s += "; ";
        const auto& r = c.rcContact;
        s += "id=" + std::to_string(c.pointerInfo.pointerId) + " flags=" + hex(c.pointerInfo.pointerFlags) +
             " at=" + point(c.pointerInfo.ptPixelLocation) + " rect=" + std::to_string(r.left) + "," +
             std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom);
    }
    return s;
}

std::string values(const POINTER_TYPE_INFO& rec) {
    // Reads the pen member without looking at rec.type, so the record must have been filled as a
    // pen record.
    const auto& p = rec.DUMMYUNIONNAME.penInfo;
    return "flags=" + hex(static_cast<std::uint32_t>(p.pointerInfo.pointerFlags)) + " pen=" + hex(p.penFlags) +
           " mask=" + hex(p.penMask) + " pressure=" + std::to_string(p.pressure) +
           " at=" + point(p.pointerInfo.ptPixelLocation);
}

std::string values(const std::vector<std::int64_t>& args) {
    std::string s;
    for (auto a : args) s += (s.empty() ? "" : " ") + std::to_string(a);
    return s;
}

}  // namespace

std::string describe(const LogEntry& e) {
    std::string s = std::string(layer_name(e.layer)) + " " + e.operation;
    if (!e.key.empty()) s += " " + e.key;
    // The type held in the record picks the text. The last branch relies on a values() overload,
    // so adding an alternative to LogEntry::Record without one stops the build here.
    std::string v = std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "";
            else if constexpr (std::is_same_v<T, POINT>) return point(r);
            else if constexpr (std::is_same_v<T, double>) return number(r);
            else if constexpr (std::is_same_v<T, std::string>) return r;
            else return values(r);
        },
        e.record);
    if (!v.empty()) s += " " + v;
    if (!e.accepted) s += " (refused)";
    return s;
}

RecordingPlatform::RecordingPlatform(RecordingOptions options) : options_(std::move(options)) {
    if (options_.clock) {
        // A clock from the options is borrowed and must outlive this object; otherwise the
        // platform owns a FakeClock.
        clock_ = options_.clock;
    } else {
        own_clock_ = std::make_unique<FakeClock>();
        clock_ = own_clock_.get();
    }
    options_.cursor = clamp(options_.cursor);
}

RecordingPlatform::~RecordingPlatform() = default;

// Right and bottom are exclusive, so on a screen from 0 to 1920 the largest x is 1919. The inner
// max keeps the upper bound from falling below the lower one on an empty screen, which std::clamp
// does not allow.
POINT RecordingPlatform::clamp(POINT p) const {
    if (!options_.clamp_cursor) return p;
    const auto& v = options_.virtual_screen;
    p.x = std::clamp(p.x, v.left, std::max(v.left, v.right - 1));
    p.y = std::clamp(p.y, v.top, std::max(v.top, v.bottom - 1));
    return p;
}

// Takes no lock: the caller must already hold mutex_, which is not recursive.
void RecordingPlatform::append(LogEntry entry) { log_.push_back(std::move(entry)); }

// One lock spans the whole batch, so its entries stay together in the log even when several
// threads send. Every record is accepted, and the count returned is the batch size.
unsigned RecordingPlatform::SendInput(Layer layer, std::string_view key, std::span<const INPUT> inputs) {
    std::lock_guard lock(mutex_);
    for (const auto& in : inputs) {
        std::string op = "mouse";
        if (in.type == INPUT_KEYBOARD) {
            op = (in.ki.dwFlags & KEYEVENTF_KEYUP) ? "key_up" : "key_down";
        } else if (in.mi.dwFlags & MOUSEEVENTF_MOVE) {
            // Starts from the cursor left by the previous record, so relative moves in one batch
            // add up.
            POINT p = options_.cursor;
            if (in.mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
                // normalised 0..65535 over the primary screen, or over the whole virtual desktop
                const RECT& v = options_.virtual_screen;
                const bool desk = in.mi.dwFlags & MOUSEEVENTF_VIRTUALDESK;
                const std::int64_t left = desk ? v.left : 0, top = desk ? v.top : 0;
                // 64-bit operands keep the product below from overflowing. On a 1920-pixel primary
                // screen dx=32768 gives 32768 * 1920 / 65536 = 960; with VIRTUALDESK and a desktop
                // from -1920 to 1920 the same dx gives -1920 + 1920 = 0.
                const std::int64_t width = desk ? v.right - v.left : options_.primary_width;
                const std::int64_t height = desk ? v.bottom - v.top : options_.primary_height;
                p.x = static_cast<std::int32_t>(left + in.mi.dx * width / 65536);
                p.y = static_cast<std::int32_t>(top + in.mi.dy * height / 65536);
            } else {
                p.x += in.mi.dx;
                p.y += in.mi.dy;
            }
            // Clamping after each record drops the overshoot: from x=1919 on the default screen,
            // +10 and then -10 ends at 1909.
            options_.cursor = clamp(p);
        }
        append(LogEntry{layer, op, std::string(key), in, true});
    }
    return static_cast<unsigned>(inputs.size());
}

bool RecordingPlatform::SetCursorPos(Layer layer, int x, int y) {
    std::lock_guard lock(mutex_);
    options_.cursor = clamp(POINT{x, y});
    // The entry keeps the requested point and not the clamped one: asking for 5000,20 on the
    // default screen logs 5000,20 but leaves the cursor at 1919,20.
    append(LogEntry{layer, "set_cursor_pos", "", POINT{x, y}, true});
    return true;
}

POINT RecordingPlatform::GetCursorPos() {
    std::lock_guard lock(mutex_);
    return options_.cursor;
}

bool RecordingPlatform::key_toggled(std::uint16_t vk) {
    std::lock_guard lock(mutex_);
    // Only Num Lock is simulated; other keys read as off.
    return vk == VK_NUMLOCK && options_.num_lock;
}

int RecordingPlatform::GetSystemMetrics(int index) {
    std::lock_guard lock(mutex_);
    const auto& v = options_.virtual_screen;
    switch (index) {
        case SM_CXSCREEN: return options_.primary_width;
        case SM_CYSCREEN: return options_.primary_height;
        case SM_XVIRTUALSCREEN: return v.left;
        case SM_YVIRTUALSCREEN: return v.top;
        // The right edge is exclusive, so the difference is the width with no extra 1.
        case SM_CXVIRTUALSCREEN: return v.right - v.left;
        case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
        default: return 0;
    }
}

std::vector<RECT> RecordingPlatform::monitor_work_areas() {
    std::lock_guard lock(mutex_);
    return options_.work_areas;
}

bool RecordingPlatform::InitializeTouchInjection(std::uint32_t max_count, std::uint32_t feedback_mode) {
    std::lock_guard lock(mutex_);
    const bool ok = options_.touch_init_result;
    append(LogEntry{Layer::touch, "initialize_touch_injection", "",
                    std::vector<std::int64_t>{max_count, feedback_mode}, ok});
    return ok;
}

bool RecordingPlatform::InjectTouchInput(std::span<const POINTER_TOUCH_INFO> contacts) {
    std::lock_guard lock(mutex_);
    bool ok = options_.touch_inject_result;
    // A queued result replaces the standing one for a single call. With {false, true} queued and a
    // standing false, the calls return false, true, then false again.
    if (!touch_results_.empty()) {
        ok = touch_results_.front();
        touch_results_.pop_front();
    }
    // The span only borrows the caller's contacts, so the entry takes its own copy. A refused call
    // is logged too.
    append(LogEntry{Layer::touch, "inject_touch", "",
                    std::vector<POINTER_TOUCH_INFO>(contacts.begin(), contacts.end()), ok});
    return ok;
}

HSYNTHETICPOINTERDEVICE RecordingPlatform::CreateSyntheticPointerDevice(std::uint32_t pointer_type,
                                                                        std::uint32_t max_count,
                                                                        std::uint32_t feedback_mode) {
    std::lock_guard lock(mutex_);
    const bool ok = options_.pen_create_result;
    append(LogEntry{Layer::pen, "create_pen_device", "",
                    std::vector<std::int64_t>{pointer_type, max_count, feedback_mode}, ok});
    if (!ok) return nullptr;
    // The handle is the address of a heap integer, so it stays the same when the vector grows.
    // Handles are distinct and remain valid until this object is destroyed.
    pen_devices_.push_back(std::make_unique<int>(static_cast<int>(pen_devices_.size())));
    return pen_devices_.back().get();
}

bool RecordingPlatform::InjectSyntheticPointerInput(HSYNTHETICPOINTERDEVICE device,
                                                    std::span<const POINTER_TYPE_INFO> records) {
    std::lock_guard lock(mutex_);
    // Unlike touch, a queued result can only turn success into failure: a null device or a false
    // standing result refuses the call whatever is queued, and still uses up one queued result.
    bool ok = options_.pen_inject_result && device != nullptr;
    if (!pen_results_.empty()) {
        ok = ok && pen_results_.front();
        pen_results_.pop_front();
    }
    // The single outcome is stored with each record. An empty span logs nothing but still returns
    // that outcome.
    for (const auto& r : records) append(LogEntry{Layer::pen, "inject_pen", "", r, ok});
    return ok;
}

std::string RecordingPlatform::last_error_text() {
    std::lock_guard lock(mutex_);
    return options_.error_text;
}

void RecordingPlatform::SetProcessDPIAware() {
    std::lock_guard lock(mutex_);
    dpi_aware_ = true;
    append(LogEntry{Layer::system, "set_dpi_aware", "", std::monostate{}, true});
}

bool RecordingPlatform::keep_window_on_top(std::string_view title) {
    std::lock_guard lock(mutex_);
    append(LogEntry{Layer::window, "keep_on_top", "", std::string(title), options_.window_exists});
    return options_.window_exists;
}

bool RecordingPlatform::open_link(std::string_view url) {
    std::lock_guard lock(mutex_);
    append(LogEntry{Layer::shell, "open_link", "", std::string(url), options_.open_link_result});
    return options_.open_link_result;
}

void RecordingPlatform::pause(Layer layer, double seconds) {
    {
        // The lock ends with this block, before the sleep, so other threads can go on using the
        // platform during a pause. The entry is already in the log when the wait begins.
        std::lock_guard lock(mutex_);
        append(LogEntry{layer, "pause", "", seconds, true});
    }
    clock_->sleep(seconds);
}

// Needs no lock, as clock_ is set in the constructor and does not change afterwards.
Clock& RecordingPlatform::clock() { return *clock_; }

std::vector<LogEntry> RecordingPlatform::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> RecordingPlatform::log_lines() const {
    std::vector<std::string> out;
    // log() returns a copy, so formatting runs unlocked and entries added meanwhile are not
    // included.
    for (const auto& e : log()) out.push_back(describe(e));
    return out;
}

std::vector<std::string> RecordingPlatform::log_lines(Layer layer) const {
    std::vector<std::string> out;
    for (const auto& e : log())
        if (e.layer == layer) out.push_back(describe(e));
    return out;
}

void RecordingPlatform::clear_log() {
    std::lock_guard lock(mutex_);
    // Drops the entries only; cursor, queued results, pen devices and the DPI flag stay as they
    // are.
    log_.clear();
}

double RecordingPlatform::paused() const {
    double total = 0;
    for (const auto& e : log())
        if (e.operation == "pause") total += std::get<double>(e.record);
    return total;
}

void RecordingPlatform::set_cursor(POINT p) {
    std::lock_guard lock(mutex_);
    // Moves the simulated cursor without a log entry, so a test can set its scene unseen.
    options_.cursor = clamp(p);
}
void RecordingPlatform::set_num_lock(bool on) {
    std::lock_guard lock(mutex_);
    options_.num_lock = on;
}
void RecordingPlatform::set_touch_inject_result(bool ok) {
    std::lock_guard lock(mutex_);
    // Changes the standing result; results still queued are used up first.
    options_.touch_inject_result = ok;
}
void RecordingPlatform::set_pen_inject_result(bool ok) {
    std::lock_guard lock(mutex_);
    options_.pen_inject_result = ok;
}
void RecordingPlatform::set_error_text(std::string text) {
    std::lock_guard lock(mutex_);
    options_.error_text = std::move(text);
}
void RecordingPlatform::queue_touch_inject_results(std::vector<bool> results) {
    std::lock_guard lock(mutex_);
    // Added behind results still waiting, so repeated calls extend the sequence.
    touch_results_.insert(touch_results_.end(), results.begin(), results.end());
}
void RecordingPlatform::queue_pen_inject_results(std::vector<bool> results) {
    std::lock_guard lock(mutex_);
    pen_results_.insert(pen_results_.end(), results.begin(), results.end());
}
bool RecordingPlatform::dpi_aware() const {
    std::lock_guard lock(mutex_);
    return dpi_aware_;
}

}  // namespace velquin::platform
