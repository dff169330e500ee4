#pragma once
// A camera clip made from the thumbs-up photograph (blank frames, the hand moving sideways, blank
// frames again), and a frame source that hands the clip to the camera one frame per loop step.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <opencv2/core.hpp>

#include "tools/frame_source.hpp"

namespace velquin::e2e {

// The photograph composited over white and scaled to `width` (BGR); empty when the file cannot
// be read.
cv::Mat hand_photo(const std::filesystem::path& png, int width = 640);

// What the clip holds, as the camera delivers it (before the camera mirrors it).
struct ClipPlan {
    int blank_before = 8;
    int hand_frames = 20;
    int blank_after = 8;
    // The photo's left edge in the first hand frame and its move per hand frame, in pixels
    // of the unmirrored clip (positive = to the right).
    int start_x = -40;
    int step_x = 4;
    int width = 640;
    int height = 480;
    double fps = 30;

    int frames() const { return blank_before + hand_frames + blank_after; }
    bool shows_hand(int frame) const { return frame >= blank_before && frame < blank_before + hand_frames; }
};

// One clip frame: white, or the photo (as hand_photo gives it) at its place for that frame.
cv::Mat clip_frame(const cv::Mat& photo, const ClipPlan& plan, int frame);

// Writes the clip with OpenCV's video writer (Motion JPEG in AVI); RuntimeError when it cannot.
void write_clip(const std::filesystem::path& file, const cv::Mat& photo, const ClipPlan& plan);

// Lets one frame through per permit. A read with no permit waits, at most `timeout`, and then
// reads anyway: the camera's close joins its capture thread, which must not wait for ever.
class FrameGate {
public:
    explicit FrameGate(std::chrono::milliseconds timeout) : _timeout(timeout) {}
    void permit();
    // From now on reads never wait.
    void open();
    void wait_for_permit();

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _permits = 0;
    bool _open = false;
    std::chrono::milliseconds _timeout;
};

class GatedSource : public FrameSource {
public:
    GatedSource(std::unique_ptr<FrameSource> inner, std::shared_ptr<FrameGate> gate)
        : _inner(std::move(inner)), _gate(std::move(gate)) {}
    bool is_opened() const override { return _inner->is_opened(); }
    void set(int property, double value) override { _inner->set(property, value); }
    bool read(cv::Mat& image) override {
        _gate->wait_for_permit();
        return _inner->read(image);
    }
    void release() override { _inner->release(); }
    std::string describe() const override { return _inner->describe(); }

private:
    std::unique_ptr<FrameSource> _inner;
    std::shared_ptr<FrameGate> _gate;
};

}  // namespace velquin::e2e
