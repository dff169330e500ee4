#pragma once
// The running system's webcam: frames read and mirrored on a capture thread of their own, the
// newest one kept for the frame loop.
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <opencv2/core.hpp>

#include "core/clock.hpp"
#include "tools/config_reader.hpp"
#include "tools/frame_source.hpp"

namespace velquin {

// 8-bit BGR, height x width x 3, mirrored left to right.
using Frame = cv::Mat;

class Camera {
public:
    // Opens the camera named by general/camera/camera_nr on the native back end and requests
    // general/camera/camera_w x general/camera/camera_h.
    Camera();
    explicit Camera(const ConfigReader& config, Clock& clock = Clock::system());
    // Takes an already made source (a video file, a script). Requests camera_w x camera_h from it.
    Camera(std::unique_ptr<FrameSource> source, int camera_w, int camera_h,
           Clock& clock = Clock::system());
    // Without close: stops the capture thread without waiting for it.
    ~Camera();

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The newest frame not yet returned, waiting in 10 ms steps for one. Once the capture thread
    // has ended on a failed read and no frame is left, raises the error that ended it; after
    // close, raises at once. A stop from outside (stop_signal.hpp) ends the wait with an empty
    // frame.
    Frame read();
    // As read, but an empty frame once `limit` has passed without a new one.
    Frame read_within(std::chrono::milliseconds limit);
    // Stops the capture thread, waits for it, releases the camera. A read that has not returned
    // within CLOSE_LIMIT (a camera that hangs) is not waited for: the thread releases the camera
    // once it returns, or is left to the process's end.
    void close();
    static constexpr std::chrono::milliseconds CLOSE_LIMIT{250};

private:
    struct State;
    void _start(std::unique_ptr<FrameSource> source, int camera_w, int camera_h);
    static void _update_frame(const std::shared_ptr<State>& state);
    static Frame _get_frame(FrameSource& cap);
    Frame _read(std::optional<std::chrono::steady_clock::time_point> until);

    std::shared_ptr<State> _state;
    std::thread _thread;
    Clock* _clock;
};

}  // namespace velquin
