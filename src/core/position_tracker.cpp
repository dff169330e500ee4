/*
 * Turns successive positions of one body part into sets of changed primitive names. Both update
 * and reset compare against the stored position first and replace it afterwards, so the comparison
 * still sees the old one.
 */
#include "core/position_tracker.hpp"

#include <algorithm>
#include <iterator>

namespace velquin {

PositionTracker::PositionTracker(std::string name, PositionClass position_class)
    : _name(std::move(name)), _position_class(std::move(position_class)) {}

NameSet PositionTracker::update(const RawData& raw_data, UsedPrimitives used_primitives) {
    PositionPtr new_position = _position_class(raw_data.get_data(_name), std::move(used_primitives));
    NameSet changed_primitives = _compare_primitives(new_position);
    // If building or comparing throws, the old position stays current and the next update compares
    // against it.
    _current_position = std::move(new_position);
    return changed_primitives;
}

NameSet PositionTracker::reset() {
    NameSet changed_primitives = _compare_primitives(nullptr);
    _current_position = nullptr;
    return changed_primitives;
}

NameSet PositionTracker::_compare_primitives(const PositionPtr& new_position) const {
    const PositionPtr& old = _current_position;
    if (!old && !new_position) return {};
    if (!old) return new_position->get_primitives_names();
    if (!new_position) return old->get_primitives_names();

    const NameSet& new_names = new_position->get_primitives_names();
    const NameSet& old_names = old->get_primitives_names();
    NameSet changed_primitives;
    // Both sets are sorted: one merge finds the names in both and the names in only one.
    auto n = new_names.begin();
    auto o = old_names.begin();
    while (n != new_names.end() || o != old_names.end()) {
        // With new {a, c} and old {b, c}, a comes from the new side, b from the old, then c is
        // compared by state. Names arrive in ascending order, so the end is the right insertion
        // hint.
        if (o == old_names.end() || (n != new_names.end() && *n < *o)) {
            changed_primitives.insert(changed_primitives.end(), *n++);
        } else if (n == new_names.end() || *o < *n) {
            changed_primitives.insert(changed_primitives.end(), *o++);
        } else {
            // The new position is asked first: a position may compute a state on request.
            const PrimitiveState now = new_position->get_primitive(*n);
            // No value is a state too: no value against false is a change, no value on both sides
            // is not.
            if (now != old->get_primitive(*n)) {
                changed_primitives.insert(changed_primitives.end(), *n);
            }
            ++n;
            ++o;
        }
    }
    return changed_primitives;
}

}  // namespace velquin
