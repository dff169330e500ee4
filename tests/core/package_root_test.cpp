/*
 * Drives PackageRoot with lambdas that append a name to a shared vector, so the vector shows which
 * set-ups ran and in what sequence. Set-ups are registered by component name before load, because
 * registering one after a completed load throws. The cases are a full load, a load broken off by
 * an exception and then resumed, and a name that is refused.
 */
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/package_root.hpp"

using namespace velquin;

TEST(PackageRootTest, SetUpsRunOnceInTheFixedOrder) {
    PackageRoot root;
    std::vector<std::string> order;
    // Given out of order on purpose.
    for (auto name : {"mode_controller", "gesture_events", "tools", "hand_module"}) {
        // name is captured by value because the loop variable is gone when load runs the lambda.
        root.set_component(name, [&order, name] { order.push_back(name); });
    }
    root.load();
    // A repeated load must add nothing: order still holds four entries, not eight.
    root.load();
    EXPECT_EQ(order, (std::vector<std::string>{"tools", "gesture_events", "hand_module",
                                               "mode_controller"}));
    EXPECT_TRUE(root.is_loaded());
    EXPECT_THROW(root.set_component("tools", [] {}), RuntimeError);
}

TEST(PackageRootTest, AFailingSetUpStopsTheLoadingAtItsStep) {
    PackageRoot root;
    std::vector<std::string> order;
    bool fail = true;
    root.set_component("tools", [&] { order.push_back("tools"); });
    root.set_component("gesture_events", [&] {
        if (fail) throw FileNotFoundError("Missing data file: config.json");
        order.push_back("gesture_events");
    });
    root.set_component("gesture_event_handlers", [&] { order.push_back("handlers"); });
    EXPECT_THROW(root.load(), FileNotFoundError);
    EXPECT_TRUE(root.is_component_loaded("core"));
    EXPECT_FALSE(root.is_component_loaded("gesture_events"));
    EXPECT_EQ(order, std::vector<std::string>{"tools"});
    fail = false;
    // The retry resumes at the failed step, so "tools" is not pushed a second time.
    root.load();
    EXPECT_EQ(order, (std::vector<std::string>{"tools", "gesture_events", "handlers"}));
}

TEST(PackageRootTest, UnknownComponentsAreRefused) {
    PackageRoot root;
    try {
        root.set_component("scripts.nothing", [] {});
        FAIL() << "accepted";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"scripts.nothing"});
    }
}
