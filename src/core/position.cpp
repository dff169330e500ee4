/*
 * Supplies throwing defaults instead of pure virtuals, so a class missing an operation still
 * compiles, and the abstract class value throws only when invoked.
 */
#include "core/position.hpp"

#include "core/errors.hpp"

namespace velquin {

PrimitiveState Position::get_primitive(const std::string&) { throw NotImplementedError(); }

const Vec3* Position::get_landmark(const std::string&) { throw NotImplementedError(); }

const NameSet& Position::get_primitives_names() { throw NotImplementedError(); }

PositionClass abstract_position_class() {
    return [](LandmarkMapPtr, UsedPrimitives) -> PositionPtr {
        throw NotImplementedError();
    };
}

}  // namespace velquin
