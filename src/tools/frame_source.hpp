#pragma once
// Where the camera takes its images from: a real camera, a video file, or a script (tests).
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace velquin {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual bool is_opened() const = 0;
    // A capture property write (3 = frame width, 4 = frame height); the result is not looked at.
    virtual void set(int property, double value) = 0;
    // One image; false when none could be read. May also throw.
    virtual bool read(cv::Mat& image) = 0;
    // Releasing twice does nothing.
    virtual void release() = 0;
    // Names the source in errors: "camera 0", "video file clip.avi".
    virtual std::string describe() const = 0;
};

// The platform's native camera back end: V4L2 on Linux, DirectShow on Windows.
int native_camera_api();

// A camera, through OpenCV's capture.
class VideoCaptureSource : public FrameSource {
public:
    explicit VideoCaptureSource(int camera_nr, int api = native_camera_api());
    bool is_opened() const override;
    void set(int property, double value) override;
    bool read(cv::Mat& image) override;
    void release() override;
    std::string describe() const override;

protected:
    VideoCaptureSource(const std::string& path, std::string description);

private:
    cv::VideoCapture _cap;
    std::string _description;
};

// A video file played once; reads fail after its last image.
class VideoFileSource : public VideoCaptureSource {
public:
    explicit VideoFileSource(const std::string& path);
};

// Images handed out in the order they were pushed. With nothing queued, `read` waits for the
// next push (or fails at once after `end()`), so a test decides exactly what the capture thread
// sees and when.
class ScriptedFrameSource : public FrameSource {
public:
    explicit ScriptedFrameSource(bool opened = true);

    void push_frame(cv::Mat image);
    // The next read returns false.
    void push_failure();
    // The next read throws a cv::Exception with this message.
    void push_error(std::string message);
    // From now on a read with nothing queued fails instead of waiting.
    void end();
    // Waits until every pushed item has been read and a reader waits for more: by then the
    // capture thread has stored everything it read.
    void wait_until_waiting() const;

    int reads() const;
    bool released() const;
    std::vector<std::pair<int, double>> properties() const;

    bool is_opened() const override;
    void set(int property, double value) override;
    bool read(cv::Mat& image) override;
    void release() override;
    std::string describe() const override;

private:
    struct Failure {};
    struct Thrown {
        std::string message;
    };
    using Item = std::variant<cv::Mat, Failure, Thrown>;

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    // Items from _head on are waiting; the list is emptied, keeping its room, once all are read.
    std::vector<Item> _queue;
    std::size_t _head = 0;
    bool _queue_empty() const { return _head == _queue.size(); }
    bool _opened;
    bool _ended = false;
    bool _waiting = false;
    bool _released = false;
    int _reads = 0;
    std::vector<std::pair<int, double>> _properties;
};

}  // namespace velquin
