// Value's objects: member order, lookups past the size where an index takes over, and members
// that stay where they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/value.hpp"

namespace velquin {
namespace {

std::vector<std::string> keys_of(const Value& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

std::string name(int i) { return "m" + std::to_string(i); }

TEST(ValueObjects, LookupsOrderAndCopiesOnEitherSideOfTheIndex) {
    for (int size : {3, 8, 9, 50}) {
        SCOPED_TRACE(size);
        Value object = Value::object();
        std::vector<std::string> order;
        for (int i = size - 1; i >= 0; --i) {
            object[name(i)] = i;
            order.push_back(name(i));
        }
        object[name(0)] = "again";  // a name given again keeps its place
        EXPECT_EQ(keys_of(object), order);

        Value copy = object;
        copy[name(1)] = "changed";
        EXPECT_EQ(object[name(1)], 1);  // the copy's lookups reach its own members
        EXPECT_EQ(copy.size(), object.size());

        object.erase(name(1));
        EXPECT_FALSE(object.contains(name(1)));
        object[name(1)] = "back";  // comes back at the end
        EXPECT_EQ(keys_of(object).back(), name(1));
        for (int i = 0; i < size; ++i) EXPECT_TRUE(object.contains(name(i))) << name(i);
        EXPECT_EQ(object[name(0)], "again");
        EXPECT_NE(object, copy);
        EXPECT_EQ(copy, Value(copy));
    }
}

TEST(ValueObjects, MembersStayWhereTheyAreAsTheObjectGrowsOrMoves) {
    Value object = Value::object();
    Value& first = object["first"];
    first = Value::object();
    for (int i = 0; i < 200; ++i) object[name(i)] = i;
    first["x"] = 1;
    EXPECT_EQ(&object["first"], &first);
    Value moved = std::move(object);
    EXPECT_EQ(&moved["first"], &first);
    EXPECT_EQ(moved["first"]["x"], 1);
    EXPECT_EQ(moved.find(name(150)).value(), 150);
}

}  // namespace
}  // namespace velquin
