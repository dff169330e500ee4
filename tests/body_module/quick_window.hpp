#pragma once
// The real OpenCV window with its key waits cut short and a fake clock moved on by the time each
// would have taken, so a calibration's countdowns and pauses pass in moments.
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "tools/view.hpp"

namespace velquin::testing {

class QuickRealWindow : public WindowBackend {
public:
    explicit QuickRealWindow(FakeClock& clock) : clock_(clock) {}
    void show_image(const std::string& name, const cv::Mat& image) override { real_->show_image(name, image); }
    int wait_key(int milliseconds) override {
        clock_.advance(milliseconds / 1000.0);
        return real_->wait_key(1);
    }
    double visible(const std::string& name) override { return real_->visible(name); }
    void set_topmost(const std::string& name) override { real_->set_topmost(name); }
    void destroy_all_windows() override { real_->destroy_all_windows(); }

private:
    FakeClock& clock_;
    std::shared_ptr<WindowBackend> real_ = opencv_window_backend();
};

}  // namespace velquin::testing
