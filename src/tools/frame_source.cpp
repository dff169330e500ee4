/*
 * Supplies images either from an OpenCV capture or from a scripted queue that a test fills from
 * another thread. The capture classes hand their work to cv::VideoCapture. The scripted source
 * keeps its state behind one mutex and uses one condition variable in both directions: pushes and
 * end() wake a reader blocked in read(), and the reader's progress wakes wait_until_waiting().
 */
#include "tools/frame_source.hpp"

#include <opencv2/core/utility.hpp>

namespace velquin {

int native_camera_api() {
#ifdef _WIN32
    return cv::CAP_DSHOW;
#else
    return cv::CAP_V4L2;
#endif
}

VideoCaptureSource::VideoCaptureSource(int camera_nr, int api)
    : _cap(camera_nr, api), _description("camera " + std::to_string(camera_nr)) {}

VideoCaptureSource::VideoCaptureSource(const std::string& path, std::string description)
    : _cap(path), _description(std::move(description)) {}

bool VideoCaptureSource::is_opened() const { return _cap.isOpened(); }
void VideoCaptureSource::set(int property, double value) { _cap.set(property, value); }
bool VideoCaptureSource::read(cv::Mat& image) { return _cap.read(image); }
void VideoCaptureSource::release() { _cap.release(); }
std::string VideoCaptureSource::describe() const { return _description; }

VideoFileSource::VideoFileSource(const std::string& path)
    : VideoCaptureSource(path, "video file " + path) {}

ScriptedFrameSource::ScriptedFrameSource(bool opened) : _opened(opened) {}

void ScriptedFrameSource::push_frame(cv::Mat image) {
    std::lock_guard lock(_mutex);
    _queue.emplace_back(std::move(image));
    _changed.notify_all();
}

void ScriptedFrameSource::push_failure() {
    std::lock_guard lock(_mutex);
    _queue.emplace_back(Failure{});
    _changed.notify_all();
}

void ScriptedFrameSource::push_error(std::string message) {
    std::lock_guard lock(_mutex);
    _queue.emplace_back(Thrown{std::move(message)});
    _changed.notify_all();
}

void ScriptedFrameSource::end() {
    std::lock_guard lock(_mutex);
    _ended = true;
    _changed.notify_all();
}

void ScriptedFrameSource::wait_until_waiting() const {
    std::unique_lock lock(_mutex);
    // Both parts are needed: after a push _waiting stays true until the reader wakes, so the flag
    // alone would report an item as read while it is still queued.
    _changed.wait(lock, [&] { return _waiting && _queue_empty(); });
}

int ScriptedFrameSource::reads() const {
    std::lock_guard lock(_mutex);
    return _reads;
}

bool ScriptedFrameSource::released() const {
    std::lock_guard lock(_mutex);
    return _released;
}

std::vector<std::pair<int, double>> ScriptedFrameSource::properties() const {
    std::lock_guard lock(_mutex);
    return _properties;
}

bool ScriptedFrameSource::is_opened() const {
    std::lock_guard lock(_mutex);
    return _opened && !_released;
}

void ScriptedFrameSource::set(int property, double value) {
    std::lock_guard lock(_mutex);
    _properties.emplace_back(property, value);
}

bool ScriptedFrameSource::read(cv::Mat& image) {
    std::unique_lock lock(_mutex);
    ++_reads;
    if (!_opened || _released) return false;
    _waiting = true;
    _changed.notify_all();
    // Items queued before end() are still delivered; only an empty queue turns the end into a
    // failed read.
    _changed.wait(lock, [&] { return !_queue_empty() || _ended; });
    _waiting = false;
    if (_queue_empty()) return false;
    // Moved out under the lock, so the item outlives the clear below. With three items queued
    // _head goes 1, 2, 3, and on reaching the size of 3 the list is emptied and restarts at 0.
    Item item = std::move(_queue[_head++]);
    if (_queue_empty()) {
        _queue.clear();
        _head = 0;
    }
    _changed.notify_all();
    // The item has left the queue by now, so the read after a throw goes on to the next one.
    if (auto* thrown = std::get_if<Thrown>(&item)) {
        throw cv::Exception(cv::Error::StsError, thrown->message, "read", __FILE__, __LINE__);
    }
    if (std::holds_alternative<Failure>(item)) return false;
    // Shares the pixels with the pushed matrix instead of copying them.
    image = std::get<cv::Mat>(item);
    return true;
}

void ScriptedFrameSource::release() {
    std::lock_guard lock(_mutex);
    _released = true;
    _changed.notify_all();
}

std::string ScriptedFrameSource::describe() const { return "scripted frames"; }

}  // namespace velquin
