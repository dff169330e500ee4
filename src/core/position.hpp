#pragma once
// The state of one body part in one frame.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/primitive.hpp"
#include "core/raw_data.hpp"

namespace velquin {

// A primitive's state: true, false, or no value when it was not computed.
using PrimitiveState = std::optional<bool>;

// Abstract base. Every position class is constructed as (landmark map or nullptr, used primitive
// names or no value) and overrides the three operations; an operation left alone fails with a
// NotImplementedError without a message.
class Position {
public:
    virtual ~Position() = default;

    virtual PrimitiveState get_primitive(const std::string& name);
    // The landmark's coordinates, or nullptr when the position was not given that landmark.
    virtual const Vec3* get_landmark(const std::string& name);
    // The names of the primitives this position computes.
    virtual const NameSet& get_primitives_names();

protected:
    Position() = default;
};

using PositionPtr = std::shared_ptr<Position>;

// A position class as a value: builds a position from a landmark map and the used names.
using PositionClass = std::function<PositionPtr(LandmarkMapPtr raw_data,
                                                std::optional<NameSet> used_primitives)>;

// The class value of a concrete position class P with constructor (LandmarkMapPtr, optional<NameSet>).
template <class P>
PositionClass position_class() {
    return [](LandmarkMapPtr raw_data, std::optional<NameSet> used_primitives) -> PositionPtr {
        return std::make_shared<P>(std::move(raw_data), std::move(used_primitives));
    };
}

// The abstract base as a class value: building a plain Position fails with NotImplementedError.
PositionClass abstract_position_class();

}  // namespace velquin
