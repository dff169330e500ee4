#pragma once
// The state of one body part in one frame.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/block_pool.hpp"
#include "core/primitive.hpp"
#include "core/raw_data.hpp"

namespace velquin {

// A primitive's state: true, false, or no value when it was not computed.
using PrimitiveState = std::optional<bool>;

// The primitive names a position computes, or no value for every primitive its class knows. The
// set is shared and never changed once made, so the positions a module builds in a frame take the
// module's one set without copying it. A position class that keeps a set of its own takes it as
// std::optional<NameSet>, a copy.
class UsedPrimitives {
public:
    UsedPrimitives() = default;
    UsedPrimitives(std::nullopt_t) {}
    UsedPrimitives(NameSet names) : names_(std::make_shared<const NameSet>(std::move(names))) {}
    UsedPrimitives(const std::optional<NameSet>& names) {
        if (names) names_ = std::make_shared<const NameSet>(*names);
    }
    UsedPrimitives(std::shared_ptr<const NameSet> names) : names_(std::move(names)) {}

    explicit operator bool() const { return names_ != nullptr; }
    const NameSet& operator*() const { return *names_; }
    const NameSet* operator->() const { return names_.get(); }
    operator std::optional<NameSet>() const {
        return names_ ? std::optional<NameSet>(*names_) : std::nullopt;
    }

private:
    std::shared_ptr<const NameSet> names_;
};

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
using PositionClass = std::function<PositionPtr(LandmarkMapPtr raw_data, UsedPrimitives used_primitives)>;

// The class value of a concrete position class P with constructor (LandmarkMapPtr, UsedPrimitives)
// or (LandmarkMapPtr, optional<NameSet>). A tracker builds one every frame: each goes into a block
// that the positions dropped before it gave back.
template <class P>
PositionClass position_class() {
    return [](LandmarkMapPtr raw_data, UsedPrimitives used_primitives) -> PositionPtr {
        return std::allocate_shared<P>(PoolAllocator<P>(), std::move(raw_data), std::move(used_primitives));
    };
}

// The abstract base as a class value: building a plain Position fails with NotImplementedError.
PositionClass abstract_position_class();

}  // namespace velquin
