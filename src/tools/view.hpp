#pragma once
// The camera window and the registry of its eleven overlays, pushed by overlay name.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "core/value.hpp"
#include "tools/config_reader.hpp"
#include "tools/display_element.hpp"

namespace velquin {

// The window operations the view needs; the real one is OpenCV's window kept on top through the
// platform layer, tests give their own.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Shows the image, creating the window (sized to the image) when it is not there.
    virtual void show_image(const std::string& window_name, const cv::Mat& image) = 0;
    // Waits for a key and lets the window handle its events; -1 when no key came.
    virtual int wait_key(int milliseconds) = 0;
    // Below 1 once the user has closed the window.
    virtual double visible(const std::string& window_name) = 0;
    virtual void set_topmost(const std::string& window_name) = 0;
    // Destroys every window of the window library.
    virtual void destroy_all_windows() = 0;
};

std::shared_ptr<WindowBackend> opencv_window_backend();

// The window library makes the two threads it needs with its first window, and waits for ever
// on one that the system refused. A window opened and closed here, before anything else can
// take threads, makes them; should even these be refused, the program ends after
// WINDOW_START_LIMIT seconds with one line on standard error beginning with `program`.
void start_window_library(const std::string& program);
inline constexpr int WINDOW_START_LIMIT = 8;

class View {
public:
    struct RegistryEntry {
        std::string type;  // overlay class name
        Value args;        // its named constructor arguments
    };

    // Reads general/camera/camera_h, general/camera/camera_w and general/view/window_name
    // through `config` (the shared configuration when empty). No window is opened here, and
    // none at all while the view is hidden: a hidden view serves tests and benchmarks.
    explicit View(bool head_screen_top = true, bool hidden = false, ConfigReader config = {},
                  std::shared_ptr<WindowBackend> window = {});
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Makes the overlay on its first push, then hands it the values. An unknown name raises
    // RuntimeError("Attempt to get an undefined display element :", name).
    void update_display_element(const std::string& name,
                                const Value& update_args = Value::object());
    // Draws every overlay (first-push order) into `frame`, shows it and watches for the user's
    // close (Esc or the window's close button). Does nothing but close a left-open window while
    // hidden.
    void update_display(cv::Mat& frame);
    // Without a new frame (a camera that gives none): lets the shown window handle its events
    // and watches for the user's close as update_display does.
    void watch_for_close();
    // Only draws the overlays into `frame`, in first-push order.
    void draw_display_elements(cv::Mat& frame);

    void hide();  // any thread
    void show();  // any thread
    // Destroys every window and prints "close: window destroyed".
    void close();
    bool was_closed_by_user() const;
    // (height, width) as configured, whatever the camera delivers.
    std::pair<int, int> get_frame_size() const;

    // Overlay names in first-push order.
    std::vector<std::string> display_element_names() const;
    bool window_open() const { return _window_open; }

    // Read directly by the in-air keyboard handler.
    int _height;
    int _width;

private:
    // Lets the window handle its events; Esc or the window closed: closes the view, true.
    bool _closed_now();

    ConfigReader _config;
    std::shared_ptr<WindowBackend> _window;
    bool _head_screen_top;
    std::string _window_name;
    std::vector<std::pair<std::string, RegistryEntry>> _display_element_classes;
    std::vector<std::pair<std::string, std::unique_ptr<DisplayElement>>> _display_element_dict;
    std::atomic<bool> _hidden;
    bool _closed_by_user = false;
    bool _window_open = false;
};

}  // namespace velquin
