#pragma once
// A gesture definition: a name and the primitive values a position must show.
#include <memory>
#include <string>
#include <unordered_set>

#include "core/gesture.hpp"
#include "core/position.hpp"
#include "core/position_tracker.hpp"
#include "core/primitive.hpp"

namespace velquin {

// Always owned by a shared_ptr: the gestures it creates keep it alive through their checker.
class GestureFactory : public std::enable_shared_from_this<GestureFactory> {
public:
    GestureFactory(std::string name, GestureClass gesture_class, PrimitiveSet primitives);

    // A new gesture when the tracker's current position matches, else nullptr.
    GesturePtr update(const TrackerPtr& tracker);
    const std::string& get_name() const { return _name; }

    // The match test: false for no position and at the first required value not shown.
    bool _check_position(const PositionPtr& position) const;

    const PrimitiveSet& get_primitives() const { return _primitives; }

private:
    PrimitiveSet _primitives;
    GestureClass _gesture_class;
    std::string _name;
};

// Factories compare by identity.
using GestureFactoryPtr = std::shared_ptr<GestureFactory>;
using GestureFactorySet = std::unordered_set<GestureFactoryPtr>;

}  // namespace velquin
