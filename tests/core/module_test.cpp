/*
 * Checks how a module turns frames into newly activated gestures, and how module kinds inherit
 * attributes and one-time set-up. In the module tests a detector fills the frame's data, the
 * trackers take it in, and the primitives that changed decide which factories are asked, so a
 * gesture is reported on a change and not on every matching frame. The first gesture added
 * switches detection on; removing the last one switches it off and resets the trackers. In the
 * kind tests, flags, attributes and hooks are looked up from a kind towards its root.
 */
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/module.hpp"
#include "core/probe_modality.hpp"

using namespace velquin;

namespace {

// A probe modality with trackers "Left" and "Right" whose detector shows `shown` and counts calls.
struct Fixture {
    // Tells a frame where detection was skipped from one where it ran and found nothing.
    int detections = 0;
    // These states stay until a test assigns new ones, so repeated frames show no change.
    std::vector<std::pair<std::string, bool>> left, right;
    // Shared with the module's detector, so a test can swap the function after the module has been
    // built.
    std::shared_ptr<probe::DetectFunction> detect = std::make_shared<probe::DetectFunction>();
    std::unique_ptr<ModuleKind> kind;
    ModulePtr module;

    // The detector captures this fixture's address, so a fixture must not be copied or moved.
    Fixture() {
        *detect = [this](RawData& data, const cv::Mat&) {
            ++detections;
            probe::add_primitives(data, "Left", left);
            probe::add_primitives(data, "Right", right);
        };
        kind = probe::make_probe_kind("ProbeModule", {"Left", "Right"}, detect);
        module = (*kind)();
    }
    // An empty image is enough, because the detector ignores it.
    GestureSet frame() {
        RawData data;
        return module->update_and_get_activated_gestures(data, cv::Mat());
    }
    // A multiset keeps duplicates, so a gesture fired twice on one tracker would show up in the
    // comparison.
    static std::multiset<std::string> names(const GestureSet& gestures) {
        std::multiset<std::string> out;
        for (const auto& g : gestures) out.insert(g->get_name() + "@" + g->get_bodypart_name());
        return out;
    }
};

TEST(ModuleTest, ANewModuleIsInactiveAndNeverDetects) {
    Fixture f;
    EXPECT_FALSE(f.module->is_active());
    EXPECT_TRUE(f.frame().empty());
    EXPECT_EQ(f.detections, 0);
    EXPECT_EQ(f.module->get_position_trackers().size(), 2u);
}

TEST(ModuleTest, AGestureWithoutPrimitivesActivatesButNeverFires) {
    Fixture f;
    f.module->add_gesture("nothing", {});
    EXPECT_TRUE(f.module->is_active());
    // The empty set would match, but no changed primitive leads to this factory, so it is not
    // asked. Detection still runs because the module is active.
    EXPECT_TRUE(f.frame().empty());
    EXPECT_EQ(f.detections, 1);
    EXPECT_NE(f.module->get_position_trackers().at("Left")->get_current_position(), nullptr);

    f.module->remove_gesture("nothing");
    EXPECT_FALSE(f.module->is_active());
    EXPECT_EQ(f.module->get_position_trackers().at("Left")->get_current_position(), nullptr);
}

TEST(ModuleTest, FactoriesFireOncePerTrackerWhoseChangesConcernThem) {
    Fixture f;
    f.module->add_gesture("both", {{"p", true}, {"q", true}});
    f.module->add_gesture("other", {{"r", true}});
    // First frame: every name is new on both trackers; only "Left" matches "both".
    f.left = {{"p", true}, {"q", true}};
    EXPECT_EQ(Fixture::names(f.frame()), (std::multiset<std::string>{"both@Left"}));
    // Nothing changes: nothing is asked.
    EXPECT_TRUE(f.frame().empty());
    // Only "Right" changes.
    f.right = {{"p", true}, {"q", true}};
    // "Left" still matches but did not change, so it gives no second gesture.
    EXPECT_EQ(Fixture::names(f.frame()), (std::multiset<std::string>{"both@Right"}));
    // Both primitives of both hands change in one frame: asked once per tracker, one gesture each.
    f.left = f.right = {{"p", false}};
    // This frame breaks the match on both trackers, so that the next one counts as a change again.
    EXPECT_TRUE(f.frame().empty());
    f.left = f.right = {{"p", true}, {"q", true}};
    EXPECT_EQ(Fixture::names(f.frame()), (std::multiset<std::string>{"both@Left", "both@Right"}));
}

TEST(ModuleTest, TheFactoryIndexFollowsAddAndRemove) {
    Fixture f;
    // "p" is shared by A and B, "q" belongs to A alone and "r" to C alone. A primitive must leave
    // the used set only with its last gesture: removing A drops "q" but keeps "p" for B.
    f.module->add_gesture("A", {{"p", true}, {"q", false}});
    f.module->add_gesture("B", {{"p", true}});
    f.module->add_gesture("C", {{"r", true}});
    EXPECT_EQ(f.module->get_currently_used_primitives(), (NameSet{"p", "q", "r"}));

    f.left = {{"p", true}, {"r", true}};
    f.frame();  // trackers now hold a position
    f.module->remove_gesture("C");
    EXPECT_EQ(f.module->get_currently_used_primitives(), (NameSet{"p", "q"}));
    f.module->remove_gesture("A");
    EXPECT_EQ(f.module->get_currently_used_primitives(), (NameSet{"p"}));
    EXPECT_TRUE(f.module->is_active());
    // Removing one of several gestures must not reset the trackers; that happens only when the
    // module becomes inactive.
    EXPECT_NE(f.module->get_position_trackers().at("Left")->get_current_position(), nullptr);

    // The changed names pick only the factories still indexed under them.
    EXPECT_EQ(f.module->_get_factories_to_update({"q", "r", "x"}).size(), 0u);
    EXPECT_EQ(f.module->_get_factories_to_update({"p", "q"}).size(), 1u);

    f.module->remove_gesture("B");
    EXPECT_TRUE(f.module->get_currently_used_primitives().empty());
    EXPECT_FALSE(f.module->is_active());
    EXPECT_EQ(f.module->get_position_trackers().at("Left")->get_current_position(), nullptr);

    // Active again with trackers in their reset state.
    f.module->add_gesture("B", {{"p", true}});
    EXPECT_TRUE(f.module->is_active());
    // "Left" showed the same "p" before the removal. It fires here because the reset made the
    // value new again; with the old position kept, nothing would have changed.
    EXPECT_EQ(Fixture::names(f.frame()), (std::multiset<std::string>{"B@Left"}));
}

TEST(ModuleTest, RemovingAnUnknownGestureIsAKeyErrorAndChangesNothing) {
    Fixture f;
    f.module->add_gesture("A", {{"p", true}});
    try {
        f.module->remove_gesture("missing");
        FAIL() << "no error";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"missing"});
    }
    EXPECT_EQ(f.module->get_currently_used_primitives(), NameSet{"p"});
    EXPECT_TRUE(f.module->is_active());
}

TEST(ModuleTest, UsedPrimitivesAreANewSetEachTime) {
    Fixture f;
    f.module->add_gesture("A", {{"p", true}});
    NameSet used = f.module->get_currently_used_primitives();
    used.clear();
    EXPECT_EQ(f.module->get_currently_used_primitives(), NameSet{"p"});
}

TEST(ModuleTest, DetectorErrorsPassToTheCaller) {
    Fixture f;
    *f.detect = [](RawData&, const cv::Mat&) { throw RuntimeError("camera gone"); };
    // Without a gesture the module would be inactive and the throwing detector would not be
    // called.
    f.module->add_gesture("A", {{"p", true}});
    EXPECT_THROW(f.frame(), RuntimeError);
}

// Pre-initialisation is tested on kinds of their own root, away from Module's shared kind.
struct Kinds {
    // Records the kind each hook was called for, which may differ from the kind that owns the
    // hook.
    std::vector<std::string> runs;
    // Each kind points to the base above it, so the order of these three members matters.
    ModuleKind root{"Root"};
    ModuleKind modality{"Modality", &root};
    ModuleKind derived{"Derived", &modality};
    Kinds() {
        modality.own_do_pre_initialization = [this](ModuleKind& cls) {
            runs.push_back("Modality hook for " + cls.name);
        };
    }
};

TEST(ModuleKindTest, PreInitialisationRunsOncePerKind) {
    Kinds k;
    k.modality.pre_initialize();
    k.modality.pre_initialize();
    EXPECT_EQ(k.runs, std::vector<std::string>{"Modality hook for Modality"});
    EXPECT_TRUE(k.modality.own_pre_initialized.value_or(false));
    // A derived kind finds the flag through its base and never runs.
    k.derived.pre_initialize();
    EXPECT_EQ(k.runs.size(), 1u);
    EXPECT_FALSE(k.derived.own_pre_initialized.has_value());
}

TEST(ModuleKindTest, ADerivedKindFirstSetsTheFlagOnItselfOnly) {
    Kinds k;
    k.derived.pre_initialize();
    EXPECT_EQ(k.runs, std::vector<std::string>{"Modality hook for Derived"});
    // The lookup goes towards the root and never down to derived kinds, so the flag on Derived is
    // invisible here and the hook runs a second time.
    EXPECT_FALSE(k.modality._pre_initialized());
    k.modality.pre_initialize();
    EXPECT_EQ(k.runs.size(), 2u);
}

TEST(ModuleKindTest, PreInitialisingTheRootMarksKindsWithoutAFlagOfTheirOwn) {
    Kinds k;
    // Root has no hook of its own but still gets the flag. Modality then finds that flag through
    // its base and skips its own hook.
    k.root.pre_initialize();
    k.modality.pre_initialize();
    EXPECT_TRUE(k.runs.empty());
}

TEST(ModuleKindTest, AFailingPreInitialisationIsRetried) {
    Kinds k;
    int attempts = 0;
    k.modality.own_do_pre_initialization = [&](ModuleKind&) {
        if (++attempts == 1) throw RuntimeError("model missing");
    };
    EXPECT_THROW(k.modality.pre_initialize(), RuntimeError);
    // A hook that throws must leave the flag unset, or the second call would skip the work that
    // failed.
    EXPECT_FALSE(k.modality._pre_initialized());
    k.modality.pre_initialize();
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(k.modality._pre_initialized());
}

TEST(ModuleKindTest, InstancesPreInitialiseTheirKindOnce) {
    Kinds k;
    auto detect = std::make_shared<probe::DetectFunction>();
    // The new kind inherits the hook from Modality. Its first instance runs the hook and the
    // second finds the flag already set.
    auto kind = probe::make_probe_kind("Probe", {"body"}, detect, &k.modality);
    (*kind)();
    (*kind)();
    EXPECT_EQ(k.runs, std::vector<std::string>{"Modality hook for Probe"});
}

TEST(ModuleKindTest, AttributesAndHooksComeFromTheNearestKindThatSetsThem) {
    Kinds k;
    k.modality.own_tracker_names = NameSet{"body"};
    std::vector<std::string> calibrations;
    k.root.own_calibrate = [&](ModuleKind& cls, const Value& params) {
        calibrations.push_back(cls.name + " " + params.dump());
    };
    // Derived sets no names and takes those of Modality; Root lies above Modality, so it sees none
    // and gives an empty set.
    EXPECT_EQ(k.derived._tracker_names(), NameSet{"body"});
    EXPECT_TRUE(k.root._tracker_names().empty());
    // The hook lives on Root but receives the kind it was called on; without an argument the
    // parameters arrive as null.
    k.derived.calibrate();
    k.modality.calibrate(Value{{"seconds", 3}});
    EXPECT_EQ(calibrations, (std::vector<std::string>{"Derived null", "Modality {\"seconds\":3}"}));
    Module::kind().calibrate();  // the empty hook
}

TEST(ModuleKindTest, ConstructingAPlainModuleFailsAfterMarkingItsKind) {
    try {
        // The flag is set before the constructor throws and stays on the shared Module kind after
        // this test. Kinds based on it without a flag of their own would then skip their hooks,
        // which is why the tests above use a separate root.
        Module plain;
        FAIL() << "a plain Module was built";
    } catch (const NotImplementedError& e) {
        EXPECT_TRUE(e.parts().empty());
    }
    EXPECT_TRUE(Module::kind()._pre_initialized());
    RawData data;
    EXPECT_THROW(abstract_landmark_detector_class()(), NotImplementedError);
}

}  // namespace
