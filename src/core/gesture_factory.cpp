/*
 * Tests a position against required primitive values and, on a match, builds a gesture that
 * carries the same test as its checker, so starting and holding follow one rule.
 */
#include "core/gesture_factory.hpp"

namespace velquin {

GestureFactory::GestureFactory(std::string name, GestureClass gesture_class,
                               PrimitiveSet primitives)
    : _primitives(std::move(primitives)),
      _gesture_class(std::move(gesture_class)),
      _name(std::move(name)) {}

bool GestureFactory::_check_position(const PositionPtr& position) const {
    if (!position) return false;
    for (const Primitive& p : _primitives) {
        // No value equals neither state, so an uncomputed primitive never matches.
        if (position->get_primitive(p.name) != PrimitiveState(p.state)) return false;
    }
    // An empty primitive set gets here with any position that is not null.
    return true;
}

GesturePtr GestureFactory::update(const TrackerPtr& tracker) {
    if (!_check_position(tracker->get_current_position())) return nullptr;
    // Throws std::bad_weak_ptr unless a shared_ptr already owns this factory.
    auto self = shared_from_this();
    return _gesture_class(
        _name, [self](const PositionPtr& position) { return self->_check_position(position); },
        tracker);
}

}  // namespace velquin
