#pragma once
// The system interface the handlers and the view reach the desktop through. One back end is
// chosen per process: x11 on a Linux desktop, recording in tests. The input layers
// (input_layers.hpp) are built on top of it and are the same for every back end.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "platform/records.hpp"

namespace velquin::platform {

// Who sent a record or took a pause; the recording back end logs it with each entry.
enum class Layer {
    system,       // a record sent directly, outside every layer
    paced,        // paced desktop-automation layer
    scan_code,    // scan-code layer for games
    virtual_key,  // virtual-key controller layer
    touch,
    pen,
    display,
    window,
    shell,
};
const char* layer_name(Layer layer);

// GetSystemMetrics indices that the handlers read.
enum SystemMetric : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_XVIRTUALSCREEN = 76,
    SM_YVIRTUALSCREEN = 77,
    SM_CXVIRTUALSCREEN = 78,
    SM_CYVIRTUALSCREEN = 79,
};

// Coordinates are desktop pixels: the primary monitor's top-left corner is (0, 0), monitors
// left of or above it are negative. Every operation is safe to call from any thread.
class Platform {
public:
    virtual ~Platform() = default;
    virtual const char* name() const = 0;

    // ---- keyboard and mouse
    // Sends the records in order; returns how many the system accepted. `key` names the key
    // or button the caller meant (for the log); it may be empty.
    virtual unsigned SendInput(Layer layer, std::string_view key, std::span<const INPUT> inputs) = 0;
    unsigned SendInput(Layer layer, std::string_view key, const INPUT& input) {
        return SendInput(layer, key, std::span<const INPUT>(&input, 1));
    }
    virtual bool SetCursorPos(Layer layer, int x, int y) = 0;
    virtual POINT GetCursorPos() = 0;
    // Toggle state of a lock key (Num Lock: VK_NUMLOCK), as GetKeyState's low bit.
    virtual bool key_toggled(std::uint16_t vk) = 0;

    // ---- display geometry
    virtual int GetSystemMetrics(int index) = 0;
    // Every monitor's work area, in enumeration order (EnumDisplayMonitors + GetMonitorInfo).
    virtual std::vector<RECT> monitor_work_areas() = 0;

    // ---- touch and pen
    virtual bool InitializeTouchInjection(std::uint32_t max_count, std::uint32_t feedback_mode) = 0;
    virtual bool InjectTouchInput(std::span<const POINTER_TOUCH_INFO> contacts) = 0;
    virtual HSYNTHETICPOINTERDEVICE CreateSyntheticPointerDevice(std::uint32_t pointer_type,
                                                                  std::uint32_t max_count,
                                                                  std::uint32_t feedback_mode) = 0;
    virtual bool InjectSyntheticPointerInput(HSYNTHETICPOINTERDEVICE device,
                                             std::span<const POINTER_TYPE_INFO> records) = 0;
    // Told before and after the touch injector lifts every contact and puts them down again at
    // once (a second contact joining): a back end that delivers only the first contact keeps
    // its drag through that instead of a button up and down. Nothing else needs it.
    virtual void touch_regroup(bool /*starting*/) {}
    // The system's text for the calling thread's last failure (no trailing line break).
    virtual std::string last_error_text() = 0;

    // ---- process, windows, shell
    // Declares the process DPI-aware; call once, before any window opens.
    virtual void SetProcessDPIAware() = 0;
    // Keeps the top-level window with this exact title above other windows; false when no
    // such window exists (yet). Cheap enough to call every frame.
    virtual bool keep_window_on_top(std::string_view title) = 0;
    // Opens the link in the user's default browser without waiting for it; false when the
    // opener could not be started.
    virtual bool open_link(std::string_view url) = 0;

    // ---- time
    // The layers' pauses go through here, so tests see them in the log instead of waiting.
    virtual void pause(Layer layer, double seconds) = 0;
    virtual Clock& clock() = 0;

    // ---- the end
    // Lets go of every key, button and touch or pen contact that this back end holds down, and
    // from then on sends only releases: the process is ending. Waits for nothing but a send under
    // way (at most a moment). The recording back end holds nothing.
    virtual void let_go_for_good() {}
};

// The x11 back end when a display can be opened; otherwise a RuntimeError that names what is
// missing (no DISPLAY, display cannot be opened, an X extension is absent).
std::unique_ptr<Platform> make_platform();

// The process's back end. The first call selects one with make_platform() (and throws its error
// when there is none); the program calls it once at start.
Platform& current_platform();
// Puts `platform` in place of the process's back end and returns the one it replaces.
std::unique_ptr<Platform> install_platform(std::unique_ptr<Platform> platform);

// Installs a back end for the lifetime of the guard (tests), then restores the previous one.
// Drain the sender threads that use it before the guard ends. The layers' fail-safe switches
// are process-wide: a test that changes one sets it back.
template <class P>
class ScopedPlatform {
public:
    template <class... Args>
    explicit ScopedPlatform(Args&&... args) {
        auto owned = std::make_unique<P>(std::forward<Args>(args)...);
        platform_ = owned.get();
        previous_ = install_platform(std::move(owned));
    }
    ~ScopedPlatform() { install_platform(std::move(previous_)); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
    P& operator*() const { return *platform_; }
    P* operator->() const { return platform_; }

private:
    P* platform_ = nullptr;
    std::unique_ptr<Platform> previous_;
};

}  // namespace velquin::platform
