// The program's own load order. Alone in its binary: the shared configuration copy is made once
// per process, and this test must see the process before anything has made it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_fixtures.hpp"
#include "core/package_root.hpp"
#include "program.hpp"
#include "tools/config.hpp"

using namespace velquin;

TEST(ProgramLoadOrder, TheConfigurationIsParsedInTheThirdStepAndNothingLoadsTwice) {
    velquin::testing::AppDataDir data;
    ASSERT_FALSE(Config::is_created());
    std::vector<std::string> steps;
    std::vector<bool> config_made;
    load_program([&](std::string_view step) {
        steps.emplace_back(step);
        config_made.push_back(Config::is_created());
    });
    EXPECT_EQ(steps, std::vector<std::string>(PackageRoot::component_names.begin(),
                                              PackageRoot::component_names.end()));
    EXPECT_EQ(config_made,
              (std::vector<bool>{false, false, true, true, true, true, true, true, true, true}));

    bool loaded_again = false;
    load_program([&](std::string_view) { loaded_again = true; });
    EXPECT_FALSE(loaded_again);
}
