/*
 * Keeps a per-frame record of a tracker's positions and judges from the newest one whether the
 * gesture still holds. Each update stores the tracker's current position first and then runs the
 * checker on that stored entry, so the read methods return what the last verdict was based on. The
 * ring underneath hands entries back in age order wherever they physically lie.
 */
#include "core/gesture.hpp"

#include <algorithm>

#include "core/errors.hpp"

namespace velquin {

void PositionQueue::push_back(PositionPtr position) {
    // The empty ring has size 0, so the first push must pass here before the modulo below. Growing
    // unrolls the entries: with 4 slots and first_ = 3, slots 3, 0, 1, 2 move to 0, 1, 2, 3.
    if (count_ == ring_.size()) {
        std::vector<PositionPtr> grown(std::max<std::size_t>(4, 2 * ring_.size()));
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[(first_ + i) % ring_.size()]);
        ring_ = std::move(grown);
        first_ = 0;
    }
    ring_[(first_ + count_) % ring_.size()] = std::move(position);
    ++count_;
}

void PositionQueue::pop_front() {
    // Needs a stored entry. The reset gives up the position now, not when the slot is next
    // overwritten.
    ring_[first_].reset();
    first_ = (first_ + 1) % ring_.size();
    --count_;
}

Gesture::Gesture(std::string name, PositionChecker position_checker, TrackerPtr tracker,
                 std::optional<long long> max_pos_q_size, Clock& clock)
    : _name(std::move(name)),
      _position_checker(std::move(position_checker)),
      _tracker(std::move(tracker)),
      _clock(&clock),
      _time_started(clock.monotonic()),
      _max_pos_q_size(max_pos_q_size),
      _frames_held(0) {
    // A bound of 0 would leave nothing to test at the first update; refuse it here, clearly.
    if (_max_pos_q_size && *_max_pos_q_size <= 0) {
        throw ValueError({"The position queue bound of gesture " + _name +
                              " must be a positive integer or null, not:",
                          std::to_string(*_max_pos_q_size)});
    }
}

const PositionPtr& Gesture::_record_position() {
    ++_frames_held;
    // Dropping before pushing keeps a queue bounded at 4 within its first 4 slots.
    if (_max_pos_q_size && static_cast<long long>(_positions.size()) >= *_max_pos_q_size) {
        _positions.pop_front();
    }
    _positions.push_back(_tracker->get_current_position());
    return _positions.back();
}

bool Gesture::update() { return _position_checker(_record_position()); }

const std::string& Gesture::get_bodypart_name() const { return _tracker->get_name(); }

PositionPtr Gesture::get_last_position() const {
    if (_positions.empty()) throw IndexError("The gesture has stored no position yet");
    return _positions.back();
}

std::vector<PositionPtr> Gesture::get_last_n_positions(long long n) const {
    const long long size = static_cast<long long>(_positions.size());
    long long start;
    if (n > 0) {
        start = n >= size ? 0 : size - n;
    } else {
        // With 5 stored, n = 2 starts at 3, n = -2 starts at 2, and n = -9 is capped at 5, giving
        // an empty result.
        start = n == 0 ? 0 : std::min(-n, size);
    }
    std::vector<PositionPtr> positions;
    positions.reserve(static_cast<std::size_t>(size - start));
    for (long long i = start; i < size; ++i) positions.push_back(_positions[static_cast<std::size_t>(i)]);
    return positions;
}

double Gesture::get_time_held() const { return _clock->monotonic() - _time_started; }

GestureClass base_gesture_class(Clock& clock) {
    // The clock is captured by reference, so it must outlive this function value and its gestures.
    return [&clock](const std::string& name, PositionChecker checker,
                    TrackerPtr tracker) -> GesturePtr {
        return std::make_shared<Gesture>(name, std::move(checker), std::move(tracker),
                                         std::nullopt, clock);
    };
}

}  // namespace velquin
