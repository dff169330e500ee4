/*
 * Exercises HandPosition against landmark maps built from one synthetic open hand, whose points
 * are shifted to land on exact geometric boundaries. A typical test edits a Hand, turns it into a
 * map with detect, constructs a position with the full table or a chosen NameSet, and reads
 * results through get_primitive or the landmark queries. Sensitivities come from process-wide
 * configuration, so a test must set them before it constructs the position they should affect.
 * Coordinates are mostly binary fractions such as 0.4375, which lets ties be hit exactly instead
 * of approximately.
 */
#include "hand_module/hand_position.hpp"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "hand_module/hand_fixtures.hpp"

namespace velquin {
namespace {

using namespace hand_fixtures;

class HandPositionTest : public ::testing::Test {
protected:
    // Tests overwrite and even erase keys in the shared Config instance, so the test values are
    // loaded again before each one. Without this, results would depend on the order in which the
    // tests run.
    void SetUp() override { use_test_config(); }
};

// Every primitive of the table, in table order, as the open hand has them.
TEST_F(HandPositionTest, OpenHandComputesAllPrimitivesAtConstruction) {
    // With no name set given, the constructor takes the whole table, so get_primitives_names must
    // equal it as a set. The order of the table is pinned separately, by its first and last
    // entries.
    HandPosition position(detect(open_hand()));
    const auto& names = HandPosition::primitive_table_names();
    EXPECT_EQ(position.get_primitives_names(), NameSet(names.begin(), names.end()));
    ASSERT_EQ(names.size(), 22U);
    EXPECT_EQ(names.front(), "palm_facing_camera");
    EXPECT_EQ(names.back(), "pinky_pinched");

    std::map<std::string, bool> expected;
    // Every name gets an explicit false. get_primitive returns an optional, and an empty one is
    // not equal to false, so a primitive that was never computed fails the comparison below.
    for (const auto& name : names) expected[name] = false;
    expected["palm_facing_camera"] = true;
    for (const char* finger : {"thumb", "index", "middle", "ring", "pinky"}) {
        expected[std::string(finger) + "_stretched"] = true;
    }
    for (const auto& name : names) EXPECT_EQ(position.get_primitive(name), expected[name]) << name;
    // 0.1875 is the gap between the index base at x 0.4375 and the pinky base at x 0.625, both at
    // y 0.5. The fold threshold is a tenth wider than that, 0.20625.
    EXPECT_DOUBLE_EQ(position._threshold_distance, 1.1 * 0.1875);
}

// The change function edits the hand in place, and label is the handedness given to detect. Rows
// that leave the label out keep "Right" through the default member initializer.
struct Case {
    const char* what;
    std::function<void(Hand&)> change;
    const char* primitive;
    bool expected;
    const char* label = "Right";
};

// Each case changes the open hand (see hand_fixtures.hpp for its points) just enough to reach
// one boundary of one primitive.
const std::vector<Case>& cases() {
    // Ties show which comparisons are strict: a tip as far out as its upper joint counts as pulled
    // down but not as stretched. Folding needs the tip nearer the palm centre than its base, or
    // inside the 0.20625 threshold: at (0.5, 0.4375) it is 0.1875 away, farther than the base at
    // about 0.14, yet folded. Lowering the wrist to y 1.0 shifts the palm centre to y 0.75. The
    // base is then about 0.258 away and the tip at (0.4375, 0.515625) about 0.243, both outside
    // the threshold, so the comparison with the base decides.
    static const std::vector<Case> all{
        {"palm facing camera, right hand", [](Hand&) {}, "palm_facing_camera", true},
        {"same points as a left hand: its back faces the camera", [](Hand&) {},
         "palm_facing_camera", false, "Left"},
        {"mirrored open hand as a left hand faces the camera",
         [](Hand& h) { for (auto& p : h.p) p.x = 1.0F - p.x; }, "palm_facing_camera", true, "Left"},
        {"normal depth exactly 0: knuckles level with the palm centre",
         [](Hand& h) { h.at(INDEX_MCP, 0.4375F, 0.625F).at(PINKY_MCP, 0.625F, 0.625F); },
         "palm_facing_camera", false},

        {"index tip level with thumb tip", [](Hand& h) { h.at(INDEX_TIP, 0.4375F, 0.5F); },
         "hand_closed", false},
        {"index tip below thumb tip", [](Hand& h) { h.at(INDEX_TIP, 0.4375F, 0.5625F); },
         "hand_closed", true},

        {"straight index", [](Hand&) {}, "index_pulldown", false},
        {"index tip as far from the wrist as its upper joint",
         [](Hand& h) { h.at(INDEX_TIP, 0.5625F, 0.3125F); }, "index_pulldown", true},
        {"middle tip pulled in below its upper joint",
         [](Hand& h) { h.at(MIDDLE_TIP, 0.5F, 0.5625F); }, "middle_pulldown", true},
        {"ring tip pulled in below its upper joint",
         [](Hand& h) { h.at(RING_TIP, 0.5625F, 0.5625F); }, "ring_pulldown", true},

        {"index tip on the middle tip", [](Hand& h) { h.at(INDEX_TIP, 0.5F, 0.25F); },
         "index_scissor", true},
        {"index tip one finger from the middle tip", [](Hand&) {}, "index_scissor", false},
        {"thumb tip on the index base", [](Hand& h) { h.at(THUMB_TIP, 0.4375F, 0.5F); },
         "thumb_scissor", true},

        {"index tip as far from the palm centre as its base, outside the threshold",
         [](Hand& h) { h.at(WRIST, 0.5F, 1.0F).at(INDEX_TIP, 0.5625F, 0.5F); }, "index_folded",
         false},
        {"index tip nearer than its base, outside the threshold",
         [](Hand& h) { h.at(WRIST, 0.5F, 1.0F).at(INDEX_TIP, 0.4375F, 0.515625F); },
         "index_folded", true},
        {"index tip farther than its base, inside the threshold",
         [](Hand& h) { h.at(INDEX_TIP, 0.5F, 0.4375F); }, "index_folded", true},
        {"thumb tip on the palm centre", [](Hand& h) { h.at(THUMB_TIP, 0.5F, 0.625F); },
         "thumb_folded", true},
        {"pinky tip on the palm centre", [](Hand& h) { h.at(PINKY_TIP, 0.5F, 0.625F); },
         "pinky_folded", true},

        {"index tip as far from its base as the upper joint",
         [](Hand& h) { h.at(INDEX_TIP, 0.4375F, 0.6875F); }, "index_stretched", false},
        {"pinky tip back at its middle joint", [](Hand& h) { h.at(PINKY_TIP, 0.625F, 0.375F); },
         "pinky_stretched", false},
        {"thumb tip as far from the palm centre as its upper joint",
         [](Hand& h) { h.at(THUMB_TIP, 0.4375F, 0.8125F); }, "thumb_stretched", false},

        {"index tip at the thumb tip", [](Hand& h) { h.at(INDEX_TIP, 0.28125F, 0.5F); },
         "index_pinched", true},
        {"middle tip at the thumb tip", [](Hand& h) { h.at(MIDDLE_TIP, 0.28125F, 0.5F); },
         "middle_pinched", true},
        {"ring tip at the thumb tip", [](Hand& h) { h.at(RING_TIP, 0.28125F, 0.5F); },
         "ring_pinched", true},
        {"pinky tip at the thumb tip", [](Hand& h) { h.at(PINKY_TIP, 0.28125F, 0.5F); },
         "pinky_pinched", true},
        {"middle tip at the thumb tip leaves the index unpinched",
         [](Hand& h) { h.at(MIDDLE_TIP, 0.28125F, 0.5F); }, "index_pinched", false},
        {"thumb alone is not pinched with itself", [](Hand&) {}, "thumb_pinched", false},
        {"thumb pinched with the ring finger", [](Hand& h) { h.at(RING_TIP, 0.28125F, 0.5F); },
         "thumb_pinched", true},
        {"thumb pinched with the pinky", [](Hand& h) { h.at(PINKY_TIP, 0.25F, 0.515625F); },
         "thumb_pinched", true},

        {"palm scalar 0: no pinch", [](Hand& h) {
             // Both knuckles land on the wrist at (0.5, 0.75), so the three distances summed by
             // the palm scalar are all 0. A ratio to that scalar has no usable value, and the tips
             // must not count as pinched however close they are.
             h.at(INDEX_MCP, 0.5F, 0.75F).at(PINKY_MCP, 0.5F, 0.75F).at(INDEX_TIP, 0.25F, 0.5F);
         }, "index_pinched", false},
        {"palm scalar 0: no thumb pinch", [](Hand& h) {
             // thumb_pinched looks at the other fingertips instead of one fixed pair, so the zero
             // scalar is tried for it separately.
             h.at(INDEX_MCP, 0.5F, 0.75F).at(PINKY_MCP, 0.5F, 0.75F).at(INDEX_TIP, 0.25F, 0.5F);
         }, "thumb_pinched", false},
        {"palm scalar 0: no scissor", [](Hand& h) {
             // The index tip lies on the middle tip, which gives true in the earlier scissor row.
             // Only the palm differs here, so the false result comes from the zero scalar and not
             // from the distance.
             h.at(INDEX_MCP, 0.5F, 0.75F).at(PINKY_MCP, 0.5F, 0.75F).at(INDEX_TIP, 0.5F, 0.25F);
         }, "index_scissor", false},
    };
    return all;
}

TEST_F(HandPositionTest, PrimitiveBoundaries) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // A new open hand for each row keeps the edits of one case out of the next.
        Hand hand = open_hand();
        c.change(hand);
        // Only the primitive under test is requested, so the points moved for one boundary are not
        // judged by any other rule.
        HandPosition position(detect(hand, c.label), NameSet{c.primitive});
        EXPECT_EQ(position.get_primitive(c.primitive), c.expected);
    }
}

// The ratio tests are strict: a sensitivity equal to the ratio does not hold, the next double up
// does.
TEST_F(HandPositionTest, RatioEqualToSensitivityDoesNotHold) {
    Hand hand = open_hand();
    const LandmarkMapPtr map = detect(hand);
    // An empty name set computes no primitive up front; the probe is used just for its distances
    // and palm scalar. Taking the ratios from the same map keeps them exact to the last bit, where
    // a rounded decimal could fall on either side of the boundary.
    HandPosition probe(map, NameSet{});
    const double scalar = probe.get_palm_scalar();
    // The open hand has a palm scalar of about 0.7247, and its index and middle tips are 0.0625
    // apart, so the index_scissor ratio is about 0.0862. One pinched finger is enough for
    // thumb_pinched, so the closest tip, the index, sets its ratio, and both pinch rows share one
    // value.
    const struct {
        const char* key;
        const char* primitive;
        double ratio;
    } tests[] = {
        {"position_pinch_sensitivity", "index_pinched",
         probe.get_landmarks_distance("index_tip", "thumb_tip") / scalar},
        {"position_pinch_sensitivity", "thumb_pinched",
         probe.get_landmarks_distance("index_tip", "thumb_tip") / scalar},
        {"position_scissor_sensitivity", "index_scissor",
         probe.get_landmarks_distance("index_tip", "middle_tip") / scalar},
        {"position_scissor_sensitivity", "thumb_scissor",
         probe.get_landmarks_distance("thumb_tip", "index_base") / scalar},
    };
    for (const auto& t : tests) {
        SCOPED_TRACE(t.primitive);
        set_hand_config(t.key, t.ratio);
        EXPECT_EQ(HandPosition(map, NameSet{t.primitive}).get_primitive(t.primitive), false);
        // nextafter gives the smallest double above the ratio, so the two checks are one
        // representable step apart. A new position is built for each check because an existing one
        // keeps the result it has already computed.
        set_hand_config(t.key, std::nextafter(t.ratio, std::numeric_limits<double>::infinity()));
        EXPECT_EQ(HandPosition(map, NameSet{t.primitive}).get_primitive(t.primitive), true);
    }
}

TEST_F(HandPositionTest, ConfiguredThresholdDistanceChangesNothing) {
    Hand inside = open_hand();
    inside.at(INDEX_TIP, 0.5F, 0.4375F);  // folded only by the threshold test
    // If this key served as the threshold, 0.0 would unfold the second hand, whose index tip is
    // 0.1875 from the palm centre, and 100.0 would fold the open hand, whose tip is about 0.38
    // away. Both results stay put across all three values.
    for (double configured : {0.0, 0.5, 100.0}) {
        set_hand_config("position_threshold_distance", configured);
        EXPECT_EQ(HandPosition(detect(open_hand())).get_primitive("index_folded"), false);
        EXPECT_EQ(HandPosition(detect(inside)).get_primitive("index_folded"), true);
    }
}

TEST_F(HandPositionTest, SensitivityChangeAppliesToTheNextPosition) {
    Hand hand = open_hand();
    // Near the thumb tip but not on it: the ratio is below the test sensitivity and above 0.01.
    // Tips at the very same point have ratio 0 and would stay pinched at 0.01, so the change would
    // not show.
    hand.at(INDEX_TIP, 0.28125F, 0.5F);
    const LandmarkMapPtr map = detect(hand);
    HandPosition before(map);
    set_hand_config("position_pinch_sensitivity", 0.01);
    // The older position answers from the result stored at its construction. Only the one built
    // after the change applies 0.01.
    EXPECT_EQ(before.get_primitive("index_pinched"), true);
    EXPECT_EQ(HandPosition(map).get_primitive("index_pinched"), false);
}

TEST_F(HandPositionTest, UnusedPrimitiveIsComputedOnFirstRequestThenKept) {
    // The position holds the recorded map itself, so moving a point in the frame's RawData shows
    // when a primitive is computed.
    HandLandmarkDetector detector([](const HandTrackerOptions&) {
        return std::make_unique<ScriptedHandTracker>(
            std::vector<std::vector<HandResult>>{{open_hand().result("Right")}});
    });
    RawData raw_data;
    detector.get_raw_data(raw_data, cv::Mat::zeros(2, 2, CV_8UC3));
    // Both positions are made before the point moves, and both hold the same map. By now the eager
    // one has stored index_pinched for the open hand, while the lazy one has computed nothing.
    HandPosition lazy(raw_data.get_data("Right"), NameSet{});
    HandPosition eager(raw_data.get_data("Right"));
    EXPECT_TRUE(lazy.get_primitives_names().empty());

    // Puts the index tip next to the thumb tip. The lazy position computes on this first request
    // and sees the pinch; the eager one repeats its stored false.
    raw_data.add_landmark("Right", "index_tip", Vec3{0.28125, 0.5, 0.0});
    EXPECT_EQ(lazy.get_primitive("index_pinched"), true);
    EXPECT_EQ(eager.get_primitive("index_pinched"), false);

    // With the tip back in its open-hand place a new computation would give false, so the true
    // below proves that the first answer was kept. The name set stays empty because it lists what
    // was requested at construction, not what was computed later.
    raw_data.add_landmark("Right", "index_tip", Vec3{0.4375, 0.25, 0.0});
    EXPECT_EQ(lazy.get_primitive("index_pinched"), true);
    EXPECT_TRUE(lazy.get_primitives_names().empty());
}

TEST_F(HandPositionTest, InvalidPrimitiveName) {
    const std::string message = "Attempth to calculate an invalid primitive for the Hand mosule: ";
    const LandmarkMapPtr map = detect(open_hand());
    try {
        // One unknown name stops the construction even beside a valid one. FAIL returns from the
        // test and does not throw, so the catch block cannot swallow it.
        HandPosition position(map, NameSet{"index_pinched", "thumb_pulldown"});
        FAIL() << "no error for thumb_pulldown";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{message + "thumb_pulldown"});
    }
    // Nothing is requested at construction here, so the bad name surfaces only when get_primitive
    // is called, with the same message.
    HandPosition position(map, NameSet{});
    try {
        position.get_primitive("pinky_scissor");
        FAIL() << "no error for pinky_scissor";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{message + "pinky_scissor"});
    }
}

TEST_F(HandPositionTest, HandNotInFrame) {
    // Without a map the names are not checked: the unknown one is accepted and yields no value,
    // where the same name with a hand present throws. Callers must tell an empty result from
    // false.
    HandPosition position(nullptr, NameSet{"index_pinched", "no_such_primitive"});
    EXPECT_EQ(position.get_primitives_names(), (NameSet{"index_pinched", "no_such_primitive"}));
    for (const char* name : {"index_pinched", "no_such_primitive", "palm_facing_camera"}) {
        EXPECT_EQ(position.get_primitive(name), std::nullopt) << name;
    }
    EXPECT_EQ(position.get_landmark("wrist"), nullptr);
    EXPECT_EQ(position.get_palm_height(), std::nullopt);
    EXPECT_EQ(position.get_finger_tilted_left("index"), std::nullopt);
    EXPECT_EQ(position.get_finger_tilted_right("index"), std::nullopt);
    // Queries with an optional or pointer result report the absent hand as empty. These two yield
    // a plain number, which has no empty state, so they throw.
    EXPECT_THROW(position.get_landmarks_distance("wrist", "index_tip"), KeyError);
    EXPECT_THROW(position.get_palm_scalar(), KeyError);
    EXPECT_EQ(HandPosition(nullptr).get_primitives_names().size(), 22U);
}

TEST_F(HandPositionTest, MissingConfigurationKeyFailsWithOrWithoutHand) {
    for (const char* key : {"position_pinch_sensitivity", "position_scissor_sensitivity",
                            "position_threshold_distance"}) {
        SCOPED_TRACE(key);
        // Puts back the key erased in the previous round. Otherwise two keys would be missing and
        // the error could name the wrong one.
        use_test_config();
        Config::instance().get_editor().get_data("modules/hand").erase(key);
        // The first map is null and the second holds a hand. All three keys are required in both
        // cases, including the threshold key whose value does not affect folding, so an incomplete
        // configuration fails before any hand is seen.
        for (const LandmarkMapPtr& map : {LandmarkMapPtr{}, detect(open_hand())}) {
            try {
                HandPosition position(map);
                FAIL() << "no error";
            } catch (const KeyError& e) {
                EXPECT_EQ(std::string(e.what()), "config.json: modules/hand/" + std::string(key) + " is missing");
            }
        }
    }
}

// A copy of the map without the given names.
LandmarkMapPtr without(const LandmarkMapPtr& map, std::initializer_list<const char*> names) {
    auto copy = std::make_shared<LandmarkMap>();
    for (const auto& [name, coordinates] : *map) {
        bool dropped = false;
        for (const char* n : names) dropped = dropped || name == n;
        if (!dropped) copy->set(name, coordinates);
    }
    return copy;
}

TEST_F(HandPositionTest, LandmarkQueries) {
    Hand hand = open_hand();
    hand.at(INDEX_TIP, 0.5F, 0.25F).at(PINKY_TIP, 0.375F, 0.25F);  // index straight up, pinky left
    const LandmarkMapPtr map = detect(hand);
    HandPosition position(map, NameSet{});
    // This compares addresses: the position hands out a pointer to the map's own entry, not to a
    // copy, so the pointer must not outlive that entry. A name that is not in the map gives null
    // instead of an error.
    EXPECT_EQ(position.get_landmark("palm_center"), map->find("palm_center")->operator->());
    EXPECT_EQ(position.get_landmark("thumb_cmc"), nullptr);
    EXPECT_DOUBLE_EQ(position.get_landmarks_distance("wrist", "middle_base"), 0.25);
    EXPECT_EQ(position.get_palm_height(), 0.25);
    // The palm scalar is the perimeter of the triangle formed by wrist, index base and pinky base:
    // about 0.2577 + 0.2795 + 0.1875 = 0.7247.
    EXPECT_DOUBLE_EQ(position.get_palm_scalar(),
                     std::hypot(0.0625, 0.25) + std::hypot(0.125, 0.25) + 0.1875);

    // The x of the tip is compared with the wrist's x, 0.5. A tie counts as right, so in each pair
    // here exactly one answer is true: 0.5 is right for the index, 0.375 is left for the pinky.
    EXPECT_EQ(position.get_finger_tilted_left("index"), false);  // tip x equal to the wrist's
    EXPECT_EQ(position.get_finger_tilted_right("index"), true);
    EXPECT_EQ(position.get_finger_tilted_left("pinky"), true);
    EXPECT_EQ(position.get_finger_tilted_right("pinky"), false);
    EXPECT_EQ(position.get_finger_tilted_left("ring"), false);
    EXPECT_EQ(position.get_finger_tilted_right("ring"), true);

    // Palm height and tilt come back empty when a point they need is absent, while a primitive
    // throws and names the missing landmark. Construction succeeds because no primitive is
    // requested yet.
    HandPosition partial(without(map, {"middle_base", "index_tip"}), NameSet{});
    EXPECT_EQ(partial.get_palm_height(), std::nullopt);
    EXPECT_EQ(partial.get_finger_tilted_left("index"), std::nullopt);
    EXPECT_EQ(partial.get_finger_tilted_right("index"), std::nullopt);
    try {
        partial.get_primitive("index_pinched");
        FAIL() << "no error for the missing index tip";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Hand landmark not found:", "index_tip"}));
    }
    // Tilt needs both ends: here the index tip is present but there is no wrist to compare it
    // with.
    HandPosition no_wrist(without(map, {"wrist"}), NameSet{});
    EXPECT_EQ(no_wrist.get_finger_tilted_left("index"), std::nullopt);
    EXPECT_EQ(no_wrist.get_finger_tilted_right("index"), std::nullopt);
}

}  // namespace
}  // namespace velquin
