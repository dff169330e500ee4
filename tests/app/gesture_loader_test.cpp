#include <gtest/gtest.h>

#include "app/app_fixtures.hpp"
#include "core/errors.hpp"
#include "gesture_loader.hpp"
#include "hand_module/hand_module.hpp"
#include "program.hpp"

using namespace velquin;
using velquin::testing::AppDataDir;

namespace {

struct Loader {
    AppDataDir data;
    velquin::testing::ScriptedHands hands;
    Loader() {
        // Before the files are changed: the start checks every mode against the shipped files.
        load_program();
        data.write("gestures.json", R"({
    "hand": {"pinch": {"index_pinched": true}, "fist": {"hand_closed": true}, "twice": {"index_pinched": false}},
    "head": {"nod": {"nose_down": true}, "twice": {"hand_closed": true}}
})");
    }
};

}  // namespace

TEST(GestureLoaderTest, CreatesOneModulePerSectionAndKeepsTheFirstDefinition) {
    Loader l;
    GestureLoader loader;
    Model model;
    loader.add_gestures_to_model(model, {});
    EXPECT_TRUE(model.get_module_names().empty());
    loader.add_gestures_to_model(model, {"pinch", "fist", "unknown"});
    EXPECT_EQ(model.modules().size(), 1u);
    ASSERT_TRUE(model.get_module_names().contains("hand"));
    EXPECT_EQ(model.gesture_to_module().at("pinch"), "hand");
    EXPECT_EQ(model.gesture_to_module().at("fist"), "hand");
    EXPECT_FALSE(model.gesture_to_module().count("unknown"));
    // Offered again: nothing changes, the module stays the same object.
    const ModulePtr hand = model.modules().at("hand");
    loader.add_gestures_to_model(model, {"pinch"});
    EXPECT_EQ(model.modules().at("hand"), hand);
    EXPECT_TRUE(loader.defines("nod"));
    EXPECT_FALSE(loader.defines("unknown"));
}

TEST(GestureLoaderTest, ASectionWithoutAModuleKindIsAKeyErrorNamingIt) {
    Loader l;
    GestureLoader loader;
    Model model;
    try {
        loader.add_gestures_to_model(model, {"nod"});
        FAIL() << "no error";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"head"});
    }
    // A gesture in two sections: the second, without a module kind, fails the call before the
    // first section's module or definition reaches the model.
    EXPECT_THROW(loader.add_gestures_to_model(model, {"twice"}), KeyError);
    EXPECT_TRUE(model.gesture_to_module().empty());
    EXPECT_TRUE(model.modules().empty());
}
