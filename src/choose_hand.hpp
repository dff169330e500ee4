#pragma once
// Before the system starts: the user shows the dominant hand by reaching a circle with the index
// fingertip; the choice is written to the configuration and the modes file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/frame_source.hpp"
#include "tools/view.hpp"
#include "vision/hand_tracker.hpp"

namespace velquin {

class ChooseHand {
public:
    // Camera 0 on the native back end at 640 x 480, the real hand tracker, an OpenCV window.
    ChooseHand();
    ChooseHand(std::unique_ptr<FrameSource> cap, std::unique_ptr<HandTracker> hands,
               std::shared_ptr<WindowBackend> window);

    // Until a hand is chosen, the window is closed, the camera gives nothing, or a stop comes from
    // outside (stop_signal.hpp). On return the game walking mode's events agree with the stored
    // dominant hand.
    void run();
    void display_instruction(cv::Mat& image);
    void set_dom_hand(const std::vector<HandResult>& camdata, cv::Mat& image);

    // The 37 event names of the game walking mode for a dominant hand.
    static std::vector<std::string> walking_mode_events(const std::string& dom_hand);
    // The literal text handed to the modes editor: ['a','b',...].
    static std::string walking_mode_events_text(const std::string& dom_hand);
    // A choice saves config.json, then mode_controller.json; a run stopped between the two
    // leaves the walking mode with the other hand's events. When the mode holds exactly those,
    // they are rewritten for the stored hand and saved; any other list is left as it is.
    // True when it rewrote them.
    static bool agree_walking_mode_with_dom_hand();

    std::unique_ptr<FrameSource> cap;
    const std::string window_name = "Dravik Velquin v3.0";
    std::unique_ptr<HandTracker> hands;
    std::optional<std::string> hand1;
    std::optional<std::string> domHand;

private:
    void draw_box(cv::Mat& image, cv::Point bottom_right, const std::vector<std::string>& lines);
    void write_choice(const std::string& hand);

    std::shared_ptr<WindowBackend> _window;
    std::vector<HandResult> _camdata;
};

}  // namespace velquin
