/*
 * Shows camera frames in a window with overlays drawn on top, and notices when the user closes it.
 * Values pushed under an overlay's name create that overlay on first use and update it afterwards;
 * each frame step then draws the collected overlays into the frame, shows it and polls for Esc or
 * a vanished window. Window calls go through a replaceable backend, OpenCV's by default. Hiding
 * only sets a flag that the next frame step acts on. A separate start-up routine opens a throwaway
 * window under a time limit.
 */
#include "tools/view.hpp"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <set>

#include <opencv2/highgui.hpp>

#include "core/errors.hpp"
#include "platform/platform.hpp"

namespace velquin {

namespace {

class OpenCvWindow : public WindowBackend {
public:
    void show_image(const std::string& window_name, const cv::Mat& image) override {
        // A plain image window: the Qt back end's default adds a tool bar and a status bar that
        // widen the window and move the image off its origin.
        if (_created.insert(window_name).second) cv::namedWindow(window_name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::imshow(window_name, image);
    }
    int wait_key(int milliseconds) override { return cv::waitKey(milliseconds); }
    double visible(const std::string& window_name) override {
        // The Qt back end throws for a window that is gone; gone is closed.
        try {
            return cv::getWindowProperty(window_name, cv::WND_PROP_VISIBLE);
        } catch (const cv::Exception&) {
            return -1;
        }
    }
    // OpenCV's Qt build ignores its own topmost property; the window manager is asked instead.
    void set_topmost(const std::string& window_name) override {
        platform::current_platform().keep_window_on_top(window_name);
    }
    void destroy_all_windows() override {
        cv::destroyAllWindows();
        _created.clear();
    }

private:
    // Names already opened with the flags above. Emptied when all windows are destroyed, so that
    // the next show_image sets the flags again instead of leaving imshow to create a window with
    // its defaults.
    std::set<std::string> _created;
};

}  // namespace

std::shared_ptr<WindowBackend> opencv_window_backend() { return std::make_shared<OpenCvWindow>(); }

namespace {
// Written before the timer is set: the signal handler only writes it out.
std::string window_start_failure;

// Runs in signal context, so it keeps to write and _exit, which are async-signal-safe; _exit also
// skips destructors and exit handlers, which could block on the stuck library.
extern "C" void window_library_stuck(int) {
    (void)!::write(STDERR_FILENO, window_start_failure.data(), window_start_failure.size());
    ::_exit(1);
}
}  // namespace

void start_window_library(const std::string& program) {
    window_start_failure = program + ": Could not start the window library's threads: the first window did not "
                                     "open within " + std::to_string(WINDOW_START_LIMIT) + " s\n";
    // Quiet, as OpenCV is told to be: the program tells what went wrong in a line of its own.
    ::setenv("QT_LOGGING_RULES", "*.warning=false", 0);
    struct sigaction action {};
    action.sa_handler = window_library_stuck;
    struct sigaction before {};
    ::sigaction(SIGALRM, &action, &before);
    // The first pair is the repeat interval and the second the delay: {0, 0} and {8, 0} give a
    // single SIGALRM after 8 seconds of real time.
    itimerval limit{{0, 0}, {WINDOW_START_LIMIT, 0}};
    ::setitimer(ITIMER_REAL, &limit, nullptr);
    const std::string name = program + " start";
    cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::destroyWindow(name);
    cv::waitKey(1);
    // A zero delay disarms the timer. This comes before the old handler is restored, because a
    // late SIGALRM under the default action would end the process.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
}

View::View(bool head_screen_top, bool hidden, ConfigReader config, std::shared_ptr<WindowBackend> window)
    : _config(config ? std::move(config) : shared_config()),
      _window(window ? std::move(window) : opencv_window_backend()),
      _hidden(hidden) {
    _height = _config.integer("general/camera/camera_h");
    _width = _config.integer("general/camera/camera_w");
    _head_screen_top = head_screen_top;
    // A name that is not text is shown as its JSON text, so the number 5 gives the title "5".
    Value window_name = _config("general/view/window_name");
    _window_name = window_name.is_string() ? window_name.get<std::string>() : window_name.dump();

    Value sized = {{"height", _height}, {"width", _width}};
    Value none = Value::object();
    _display_element_classes = {
        {"area_of_interest_element", {"AreaOfInterestElement", sized}},
        {"extremity_circles_element", {"ExtremityCirclesElement", none}},
        {"exercise_display_element", {"ExerciseDisplayElement", none}},
        {"facebox_display_element", {"FaceBoxElement", none}},
        {"head_pos_display_element", {"HeadPosElement", none}},
        {"face_landmark_display_element", {"FaceLandMarkElement", none}},
        {"eye_gaze_display_element", {"EyeGazeElement", none}},
        {"nose_box_display_element", {"NoseBoxElement", sized}},
        {"in_air_keyboard_element", {"InAirKeyboardElement", none}},
        {"active_mode_name", {"ActiveModeNameElement", none}},
        {"transcribe_element", {"TranscribeModeElement", none}},
    };
}

void View::update_display_element(const std::string& name, const Value& update_args) {
    const RegistryEntry* entry = nullptr;
    for (const auto& [key, e] : _display_element_classes) {
        if (key == name) entry = &e;
    }
    if (!entry) throw RuntimeError{"Attempt to get an undefined display element :", name};

    DisplayElement* element = nullptr;
    for (auto& [key, e] : _display_element_dict) {
        if (key == name) element = e.get();
    }
    if (!element) {
        auto made = make_display_element(entry->type, entry->args, _config);
        // Taken before the move below empties `made`; the overlay itself stays at the same address
        // when the vector grows.
        element = made.get();
        _display_element_dict.emplace_back(name, std::move(made));
    }
    // The overlay is already registered here, so if its first update throws, it stays and is drawn
    // with later frames.
    element->update(update_args);
}

void View::draw_display_elements(cv::Mat& frame) {
    for (auto& [name, element] : _display_element_dict) element->update_display(frame);
}

void View::update_display(cv::Mat& frame) {
    if (_hidden) {
        if (_window_open) close();
        return;
    }
    draw_display_elements(frame);
    _window->show_image(_window_name, frame);
    // Set before the close check, which resets it through close(); set afterwards, it would mark a
    // destroyed window as open.
    _window_open = true;
    if (_closed_now()) return;
    if (_head_screen_top) _window->set_topmost(_window_name);
}

void View::watch_for_close() {
    if (_window_open && !_hidden) _closed_now();
}

bool View::_closed_now() {
    // Waiting first lets pending window events run, so a click on the close button already shows
    // in the visibility asked for next. Key 27 is Esc; a visibility of -1 or 0 counts as closed, 1
    // as open.
    const int key = _window->wait_key(1);
    if (key != 27 && _window->visible(_window_name) >= 1) return false;
    _closed_by_user = true;
    close();
    return true;
}

// Touches only the atomic flag, leaving the window to the thread that calls update_display.
void View::hide() { _hidden = true; }
void View::show() { _hidden = false; }

// Also runs when no window is open, and prints its line each time.
void View::close() {
    _window_open = false;
    _window->destroy_all_windows();
    std::cout << "close: window destroyed" << std::endl;
}

bool View::was_closed_by_user() const { return _closed_by_user; }

std::pair<int, int> View::get_frame_size() const { return {_height, _width}; }

std::vector<std::string> View::display_element_names() const {
    std::vector<std::string> names;
    for (const auto& [name, element] : _display_element_dict) names.push_back(name);
    return names;
}

}  // namespace velquin
