#pragma once
// Follows one body part across frames and reports which primitives changed state.
#include <memory>
#include <optional>
#include <string>

#include "core/position.hpp"
#include "core/primitive.hpp"
#include "core/raw_data.hpp"

namespace velquin {

class PositionTracker {
public:
    PositionTracker(std::string name, PositionClass position_class);

    // Builds this frame's position (also when the body part is absent) and returns the names
    // whose state differs from the previous position's, plus the names only one of the two
    // computes; on the first update after construction or reset, every name of the new one.
    NameSet update(const RawData& raw_data, UsedPrimitives used_primitives = {});

    const std::string& get_name() const { return _name; }
    // nullptr before the first update and after reset.
    PositionPtr get_current_position() const { return _current_position; }
    // The names that change when the current position goes away; then forgets it.
    NameSet reset();

    NameSet _compare_primitives(const PositionPtr& new_position) const;

private:
    std::string _name;
    PositionClass _position_class;
    PositionPtr _current_position;
};

// Trackers are shared: a gesture keeps its tracker after the module that made it is dropped.
using TrackerPtr = std::shared_ptr<PositionTracker>;

}  // namespace velquin
