/*
 * Keeps the newest mirrored frame ready, so that a slow device does not hold up the caller. _start
 * reads one frame itself, then a capture thread keeps overwriting a single stored frame while the
 * read calls poll for it; frames that arrive faster than they are read are dropped. What the
 * thread works on lives in State, which it owns jointly with the Camera and can therefore outlive
 * it. The mutex guards the frame and the end flags, while the atomic _active tells the thread to
 * stop.
 */
#include "tools/camera.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/busy_threads.hpp"
#include "core/errors.hpp"
#include "core/start_thread.hpp"
#include "core/stop_signal.hpp"

namespace velquin {

// Shared with the capture thread, so a camera dropped without close (an error leaving the main
// flow) never makes the process wait for it.
struct Camera::State {
    // Set before the thread starts and then used by that thread alone; close() touches it only
    // after thread_over is set.
    std::unique_ptr<FrameSource> _cap;
    std::mutex mutex;
    Frame _frame;            // guarded by mutex
    bool _new_frame = false; // guarded by mutex
    bool ended = false;      // guarded by mutex: the capture thread ended on a failed read
    std::vector<std::string> end_error;  // guarded by mutex: the error that ended it
    bool closed = false;     // guarded by mutex
    // Set on every way out of the thread, whereas ended is set only after an error.
    bool thread_over = false;  // guarded by mutex
    std::condition_variable thread_ended;
    std::atomic<bool> _active{true};
};

Camera::Camera() : Camera(shared_config()) {}

Camera::Camera(const ConfigReader& config, Clock& clock) : _clock(&clock) {
    int camera_nr = config.integer("general/camera/camera_nr");
    auto source = std::make_unique<VideoCaptureSource>(camera_nr);
    int camera_w = config.integer("general/camera/camera_w");
    int camera_h = config.integer("general/camera/camera_h");
    _start(std::move(source), camera_w, camera_h);
}

Camera::Camera(std::unique_ptr<FrameSource> source, int camera_w, int camera_h, Clock& clock)
    : _clock(&clock) {
    _start(std::move(source), camera_w, camera_h);
}

void Camera::_start(std::unique_ptr<FrameSource> source, int camera_w, int camera_h) {
    _state = std::make_shared<State>();
    if (!source->is_opened()) {
        throw RuntimeError{"Could not read the frame", source->describe() + " could not be opened"};
    }
    source->set(3, camera_w);
    source->set(4, camera_h);
    // Read on the caller's thread, so a source that opens but gives no picture fails the
    // construction. With _new_frame false this frame is not handed out; the first read waits for
    // one from the thread.
    _state->_frame = _get_frame(*source);
    _state->_cap = std::move(source);
    _state->_new_frame = false;
    _state->_active = true;
    // The lambda holds its own shared pointer and not `this`, so the thread stays valid after the
    // Camera is gone.
    _thread = start_thread("camera capture", [state = _state] { _update_frame(state); });
}

Camera::~Camera() {
    if (_thread.joinable()) {
        _state->_active = false;
        // Destroying a joinable std::thread would terminate the process. The detached thread sees
        // _active once its current read returns.
        _thread.detach();
    }
}

Frame Camera::_get_frame(FrameSource& cap) {
    try {
        cv::Mat image;
        // Thrown inside the try on purpose: the handler below gives it the same heading as an
        // error from the source.
        if (!cap.read(image) || image.empty()) throw RuntimeError("reading frame unsuccessful");
        cv::Mat mirrored;
        // Flip code 1 mirrors around the vertical axis: in an image 640 wide, column 0 becomes
        // column 639.
        cv::flip(image, mirrored, 1);
        return mirrored;
    } catch (const std::exception& e) {
        throw RuntimeError{"Could not read the frame", e.what()};
    } catch (...) {
        throw RuntimeError{"Could not read the frame", "unknown error"};
    }
}

// The error that ends the thread is kept for read(), whose caller tells it: printing it here as
// well would tell the user twice.
void Camera::_update_frame(const std::shared_ptr<State>& state) {
    const BusyThread capturing;
    // Declared outside the try, so its destructor runs after the handlers: whoever sees
    // thread_over also finds ended and end_error filled in.
    struct Over {
        State& state;
        ~Over() {
            std::lock_guard lock(state.mutex);
            state.thread_over = true;
            state.thread_ended.notify_all();
        }
    } over{*state};
    try {
        while (state->_active) {
            // Read without the lock, so a slow device never blocks a reader; the lock covers only
            // the hand-over.
            Frame frame = _get_frame(*state->_cap);
            std::lock_guard lock(state->mutex);
            state->_frame = std::move(frame);
            state->_new_frame = true;
        }
        state->_cap->release();
    } catch (const Error& e) {
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->end_error = e.parts();
    } catch (const std::exception& e) {
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->end_error = {"Could not read the frame", e.what()};
    } catch (...) {
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->end_error = {"Could not read the frame", "unknown error"};
    }
}

Frame Camera::read() { return _read(std::nullopt); }

Frame Camera::read_within(std::chrono::milliseconds limit) {
    return _read(std::chrono::steady_clock::now() + limit);
}

Frame Camera::_read(std::optional<std::chrono::steady_clock::time_point> until) {
    while (true) {
        {
            std::lock_guard lock(_state->mutex);
            if (_state->closed) throw RuntimeError{"Could not read the frame", "the camera is closed"};
            // Looked at before ended, so a frame captured just before a failure is still
            // delivered, and the error follows on the next call.
            if (_state->_new_frame) {
                _state->_new_frame = false;
                // The copy shares its pixels with the stored frame, but the thread replaces that
                // frame with a new image instead of writing into it.
                return _state->_frame;
            }
            if (_state->ended) throw RuntimeError(_state->end_error);
        }
        // Tested after looking for a frame, so even a limit of 0 ms returns one that is waiting.
        // The lock is free here, which lets the thread store a frame during the sleep.
        if (stop_requested() || (until && std::chrono::steady_clock::now() >= *until)) return {};
        _clock->sleep(0.01);
    }
}

void Camera::close() {
    _state->_active = false;
    std::unique_lock lock(_state->mutex);
    // Returns at once when the thread has already ended, for instance after a failed read.
    const bool over = _state->thread_ended.wait_for(lock, CLOSE_LIMIT, [&] { return _state->thread_over; });
    lock.unlock();
    if (_thread.joinable()) {
        if (over) {
            _thread.join();
        } else {
            // Left with the camera, which it releases once its read returns.
            _thread.detach();
        }
    }
    // After a normal stop the thread has released the source already, so a source must accept a
    // second release. If the thread is not over, the source is still its own.
    if (over && _state->_cap) _state->_cap->release();
    lock.lock();
    _state->closed = true;
}

}  // namespace velquin
