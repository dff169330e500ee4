/*
 * Binds methods of a shared Recorder with bind_operation, calls the results with lists of loosely
 * typed Values, and checks both the conversion to C++ arguments and the errors. Each accepted call
 * leaves one line of text in the Recorder, which the first test compares as a whole. In the second
 * test, rejected calls must throw TypeError and leave no line at all.
 */
#include "gesture_event_handlers/trigger_adapter.hpp"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// std::to_string prints a double with six decimals, so an x of 1 shows as 1.000000; an absent
// optional shows as none.
struct Recorder {
    std::vector<std::string> calls;
    void move(double x, double y) { calls.push_back("move " + std::to_string(x) + " " + std::to_string(y)); }
    void level(std::optional<int> l) { calls.push_back(l ? "level " + std::to_string(*l) : "level none"); }
    void action(const std::string& name, int repeats, std::optional<std::string> key) {
        calls.push_back(name + " " + std::to_string(repeats) + " " + key.value_or("none"));
    }
    // Only the first coordinate reaches the log, so {0.25, 0.5} shows as point 0.250000.
    void point(std::optional<Point2> p) {
        calls.push_back(p ? "point " + std::to_string((*p)[0]) : "point none");
    }
};

TEST(TriggerAdapter, PassesPositionalValuesAndFillsDefaults) {
    auto r = std::make_shared<Recorder>();
    auto move = bind_operation(r, &Recorder::move, "move_cursor", {required("x"), required("y")});
    auto level = bind_operation(r, &Recorder::level, "update_spacing_level", {optional("level")});
    auto action = bind_operation(r, &Recorder::action, "trigger_action",
                                 {required("extremity"), optional("repeats", 0), optional("key")});
    auto point = bind_operation(r, &Recorder::point, "press", {required("off_hand_coords")});
    move({1, 2.5});
    level({});
    level({3});
    level({2.0});  // a whole number in fractional form is still a level
    // repeats takes its declared default of 0, while key, declared without one, arrives as
    // nullopt.
    action({"arm_left"});
    action({"arm_left", 4, "a"});
    // An explicit null satisfies even a required parameter when the method takes a std::optional;
    // for the plain double y in the next test it is an error.
    point({nullptr});
    point({Value::array({0.25, 0.5})});
    EXPECT_EQ(r->calls, (std::vector<std::string>{
                            "move 1.000000 2.500000", "level none", "level 3", "level 2",
                            "arm_left 0 none", "arm_left 4 a", "point none", "point 0.250000"}));
}

TEST(TriggerAdapter, WrongCountOrKindNamesTheOperationAndParameter) {
    auto r = std::make_shared<Recorder>();
    auto move = bind_operation(r, &Recorder::move, "move_cursor", {required("x"), required("y")});
    auto action = bind_operation(r, &Recorder::action, "trigger_action",
                                 {required("extremity"), optional("repeats", 0), optional("key")});
    struct Case {
        TriggerFunction* fn;
        std::vector<Value> args;
        // The pieces of the error in order: operation, then complaint. The operation ends in a
        // colon for a bad argument but not for a wrong count.
        std::vector<std::string> parts;
    };
    std::vector<Case> cases = {
        {&move, {1}, {"move_cursor()", "takes 2 arguments, 1 given"}},
        {&move, {1, 2, 3}, {"move_cursor()", "takes 2 arguments, 3 given"}},
        {&action, {}, {"trigger_action()", "takes 1 to 3 arguments, 0 given"}},
        {&move, {"a", 2}, {"move_cursor():", "argument 'x' must be a number, got \"a\""}},
        {&move, {1, nullptr}, {"move_cursor():", "argument 'y' must be a number, got null"}},
        {&action, {"e", 1.5}, {"trigger_action():", "argument 'repeats' must be a whole number, got 1.5"}},
        {&action, {7}, {"trigger_action():", "argument 'extremity' must be a text, got 7"}},
    };
    for (const auto& c : cases) {
        try {
            (*c.fn)(c.args);
            // Reached only when the call returned normally. The failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error for " << Value(c.args).dump();
        } catch (const TypeError& e) {
            EXPECT_EQ(e.parts(), c.parts) << Value(c.args).dump();
        }
    }
    // No case may enter its method, not even {1, nullptr}, whose x is good.
    EXPECT_TRUE(r->calls.empty());
}

TEST(TriggerAdapter, APointMustBeTwoNumbers) {
    auto r = std::make_shared<Recorder>();
    auto point = bind_operation(r, &Recorder::point, "press", {required("off_hand_coords")});
    // One element is too few; the next line has the right length but a wrong kind in second place.
    EXPECT_THROW(point({Value::array({1})}), TypeError);
    EXPECT_THROW(point({Value::array({1, "b"})}), TypeError);
}

}  // namespace
}  // namespace velquin
