#pragma once
// A live gesture: follows its tracker frame by frame while its definition keeps matching.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/position.hpp"
#include "core/position_tracker.hpp"
#include "core/value.hpp"

namespace velquin {

// The positions a gesture stores, oldest first, in a ring that keeps its room: a bounded queue
// that takes one and drops one every frame never goes to the heap once full.
class PositionQueue {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // i = 0 is the oldest.
    const PositionPtr& operator[](std::size_t i) const { return ring_[(first_ + i) % ring_.size()]; }
    const PositionPtr& back() const { return (*this)[count_ - 1]; }
    void push_back(PositionPtr position);
    void pop_front();

private:
    std::vector<PositionPtr> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// The test that the newest position (possibly nullptr) must pass for the gesture to hold.
using PositionChecker = std::function<bool(const PositionPtr& position)>;

class Gesture {
public:
    // max_pos_q_size: keep only the newest that many positions; no value keeps every one.
    // A bound of 0 or less is refused with a ValueError.
    Gesture(std::string name, PositionChecker position_checker, TrackerPtr tracker,
            std::optional<long long> max_pos_q_size = std::nullopt,
            Clock& clock = Clock::system());
    virtual ~Gesture() = default;

    // Records the tracker's current position and returns whether the gesture still holds.
    virtual bool update();

    const std::string& get_name() const { return _name; }
    // The tracker's name, asked anew each call ("Left", "Right", "body", "speech").
    const std::string& get_bodypart_name() const;
    long long get_frames_held() const { return _frames_held; }
    long long get_frames_stored() const { return static_cast<long long>(_positions.size()); }
    // The newest stored position (nullptr when that update found none); IndexError when nothing
    // has been stored yet.
    PositionPtr get_last_position() const;
    // The newest n entries oldest first, taken like a list's tail from index -n: n at least the
    // number stored, or 0, gives all; a negative n drops the |n| oldest.
    std::vector<PositionPtr> get_last_n_positions(long long n) const;
    // Seconds since construction.
    double get_time_held() const;

protected:
    // Counts the frame and stores the tracker's current position; returns what was stored.
    const PositionPtr& _record_position();

    std::string _name;
    PositionChecker _position_checker;
    TrackerPtr _tracker;
    Clock* _clock;
    double _time_started;
    std::optional<long long> _max_pos_q_size;
    PositionQueue _positions;
    long long _frames_held;
};

// Gestures compare by identity.
using GesturePtr = std::shared_ptr<Gesture>;
using GestureSet = std::unordered_set<GesturePtr>;

// A gesture class as a value: what a factory calls with (name, its checker, the tracker).
using GestureClass =
    std::function<GesturePtr(const std::string& name, PositionChecker position_checker,
                             TrackerPtr tracker)>;

// The class value of a gesture class G with constructor (name, checker, tracker).
template <class G>
GestureClass gesture_class() {
    return [](const std::string& name, PositionChecker checker, TrackerPtr tracker) -> GesturePtr {
        return std::make_shared<G>(name, std::move(checker), std::move(tracker));
    };
}

// The plain Gesture as a class value (no bound), optionally on another clock.
GestureClass base_gesture_class(Clock& clock = Clock::system());

}  // namespace velquin
