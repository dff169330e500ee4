#pragma once
// The recording back end for tests: a simulated cursor that every kind of move updates,
// configurable screens, work areas, results and Num Lock, pauses taken on an injectable clock,
// and one ordered, thread-safe log of everything the system was asked to do. Queries (cursor
// position, key state, metrics, work areas, error text) change nothing and are not logged.
//
//   platform::ScopedPlatform<platform::RecordingPlatform> rec;   // installs it process-wide
//   ... code under test ...
//   EXPECT_EQ(rec->log_lines(), (std::vector<std::string>{"scan_code key_down enter scan=0x1c flags=0x8"}));
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace velquin::platform {

struct RecordingOptions {
    POINT cursor{960, 540};
    // GetSystemMetrics: primary screen size, and the virtual screen's origin and size.
    int primary_width = 1920;
    int primary_height = 1080;
    RECT virtual_screen{0, 0, 1920, 1080};
    std::vector<RECT> work_areas{RECT{0, 0, 1920, 1040}};
    // The system keeps the cursor on the virtual screen; tests of raw arithmetic may turn it off.
    bool clamp_cursor = true;
    bool num_lock = false;
    bool touch_init_result = true;
    bool touch_inject_result = true;
    bool pen_create_result = true;
    bool pen_inject_result = true;
    std::string error_text = "The parameter is incorrect.";
    bool window_exists = true;
    bool open_link_result = true;
    // Pauses go to this clock (a FakeClock of the platform's own when null).
    Clock* clock = nullptr;
};

// One logged call. `record` holds what was sent:
//   INPUT                            SendInput (one entry per record)
//   POINT                            SetCursorPos
//   std::vector<POINTER_TOUCH_INFO>  InjectTouchInput (one entry per call)
//   POINTER_TYPE_INFO                InjectSyntheticPointerInput (one entry per record)
//   double                           pause (seconds)
//   std::string                      window title, link
//   std::vector<std::int64_t>        other arguments (touch init, pen device creation)
struct LogEntry {
    using Record = std::variant<std::monostate, INPUT, POINT, std::vector<POINTER_TOUCH_INFO>,
                                POINTER_TYPE_INFO, double, std::string, std::vector<std::int64_t>>;
    Layer layer = Layer::system;
    // "key_down", "key_up", "mouse", "set_cursor_pos", "pause", "initialize_touch_injection",
    // "inject_touch", "create_pen_device", "inject_pen", "set_dpi_aware", "keep_on_top",
    // "open_link".
    std::string operation;
    std::string key;  // key or button name as the caller gave it; may be empty
    Record record;
    bool accepted = true;  // what the call returned
};

// One line per entry, "<layer> <operation>[ <key>] <values>", for tables of expected calls:
//   "scan_code key_down up scan=0x48 flags=0x9"
//   "virtual_key key_down c unicode=0x63 flags=0x4"     (vk=0x.. for a virtual-key record)
//   "paced key_up ctrl vk=0x11 flags=0x2"
//   "system mouse dx=5 dy=0 data=0 flags=0x1"
//   "virtual_key set_cursor_pos 100,200"
//   "paced pause 0.1"
//   "touch inject_touch id=0 flags=0x10006 at=100,200 rect=95,195,105,205; id=1 ..."
//   "pen inject_pen flags=0x10006 pen=0x0 mask=0x1 pressure=300 at=100,200"
//   "window keep_on_top Velquin"
std::string describe(const LogEntry& entry);

class RecordingPlatform final : public Platform {
public:
    explicit RecordingPlatform(RecordingOptions options = {});
    ~RecordingPlatform() override;

    const char* name() const override { return "recording"; }

    unsigned SendInput(Layer layer, std::string_view key, std::span<const INPUT> inputs) override;
    using Platform::SendInput;
    bool SetCursorPos(Layer layer, int x, int y) override;
    POINT GetCursorPos() override;
    bool key_toggled(std::uint16_t vk) override;
    int GetSystemMetrics(int index) override;
    std::vector<RECT> monitor_work_areas() override;
    bool InitializeTouchInjection(std::uint32_t max_count, std::uint32_t feedback_mode) override;
    bool InjectTouchInput(std::span<const POINTER_TOUCH_INFO> contacts) override;
    HSYNTHETICPOINTERDEVICE CreateSyntheticPointerDevice(std::uint32_t pointer_type, std::uint32_t max_count,
                                                         std::uint32_t feedback_mode) override;
    bool InjectSyntheticPointerInput(HSYNTHETICPOINTERDEVICE device,
                                     std::span<const POINTER_TYPE_INFO> records) override;
    std::string last_error_text() override;
    void SetProcessDPIAware() override;
    bool keep_window_on_top(std::string_view title) override;
    bool open_link(std::string_view url) override;
    void pause(Layer layer, double seconds) override;
    Clock& clock() override;

    // ---- the log
    std::vector<LogEntry> log() const;
    std::vector<std::string> log_lines() const;
    // Entries of one layer only, as lines.
    std::vector<std::string> log_lines(Layer layer) const;
    void clear_log();
    // Total of all logged pauses, in seconds.
    double paused() const;

    // ---- the simulated system, changeable while running
    void set_cursor(POINT p);
    void set_num_lock(bool on);
    void set_touch_inject_result(bool ok);
    void set_pen_inject_result(bool ok);
    void set_error_text(std::string text);
    // Results for the next calls, used before the standing result (front first).
    void queue_touch_inject_results(std::vector<bool> results);
    void queue_pen_inject_results(std::vector<bool> results);
    bool dpi_aware() const;

private:
    void append(LogEntry entry);
    POINT clamp(POINT p) const;

    mutable std::mutex mutex_;
    RecordingOptions options_;
    std::unique_ptr<FakeClock> own_clock_;
    Clock* clock_;
    std::vector<LogEntry> log_;
    std::deque<bool> touch_results_;
    std::deque<bool> pen_results_;
    std::vector<std::unique_ptr<int>> pen_devices_;
    bool dpi_aware_ = false;
};

}  // namespace velquin::platform
