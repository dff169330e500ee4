/*
 * Checks how RawData stores landmarks by body part and shares its maps. Landmarks go in through
 * add_landmark and are read back singly or as the whole map of a body part. combine and move
 * assignment pass maps on by pointer, so several tests compare pointers to prove that the very
 * same map arrived. Others check that a refused combine changes nothing and that maps reused
 * between frames show no old content.
 */
#include <iterator>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/raw_data.hpp"

using namespace velquin;

TEST(RawDataTest, NewInstanceAnswersNoValue) {
    RawData data;
    EXPECT_TRUE(data.get_bodyparts().empty());
    EXPECT_EQ(data.get_data("Left"), nullptr);
    EXPECT_EQ(data.get_landmark("Left", "wrist"), nullptr);
}

TEST(RawDataTest, StoringALandmarkAgainReplacesItInPlace) {
    RawData data;
    data.add_landmark("Left", "wrist", Vec3{1, 2, 3});
    data.add_landmark("Left", "thumb_tip", Vec3{4, 5, 6});
    data.add_landmark("Left", "wrist", Vec3{7, 8, 9});
    auto map = data.get_data("Left");
    ASSERT_NE(map, nullptr);
    // Two entries, not three: the second "wrist" overwrites the coordinates and keeps its place at
    // the front.
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ(map->front().first, "wrist");
    EXPECT_EQ(*data.get_landmark("Left", "wrist"), (Vec3{7, 8, 9}));
    EXPECT_EQ(data.get_landmark("Left", "index_tip"), nullptr);
}

TEST(RawDataTest, SpeechPhraseIsALandmarkNameWithoutCoordinates) {
    RawData data;
    data.add_landmark("speech", "open the door", std::nullopt);
    // A null result does not prove the name is missing, since a name stored without coordinates
    // gives it too; the map has to be asked to tell the two apart.
    EXPECT_EQ(data.get_landmark("speech", "open the door"), nullptr);
    auto map = data.get_data("speech");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ(map->front().first, "open the door");
    EXPECT_FALSE(map->front().second.has_value());
}

TEST(RawDataTest, CombineAdoptsTheOtherInstancesMapsAfterItsOwn) {
    RawData mine, other;
    mine.add_landmark("body", "nose", Vec3{0, 0, 0});
    other.add_landmark("Right", "wrist", Vec3{1, 1, 1});
    other.add_landmark("Left", "wrist", Vec3{2, 2, 2});
    const auto& view = mine.get_bodyparts();  // taken before the combine, still live after
    mine.combine(other);
    // The view was taken as a reference, so it follows the combine: the own body part first, then
    // the others in their own order.
    EXPECT_EQ(view, (std::vector<std::string>{"body", "Right", "Left"}));
    EXPECT_EQ(other.get_bodyparts(), (std::vector<std::string>{"Right", "Left"}));
    // The very same map: a landmark added through either instance shows through the other.
    EXPECT_EQ(mine.get_data("Left"), other.get_data("Left"));
    other.add_landmark("Left", "thumb_tip", Vec3{3, 3, 3});
    ASSERT_NE(mine.get_landmark("Left", "thumb_tip"), nullptr);
}

TEST(RawDataTest, CombineWithEmptyInstances) {
    RawData full, empty;
    full.add_landmark("Left", "wrist", Vec3{1, 1, 1});
    full.combine(empty);
    EXPECT_EQ(full.get_bodyparts().size(), 1u);
    empty.combine(full);
    EXPECT_EQ(empty.get_bodyparts(), (std::vector<std::string>{"Left"}));
    RawData nothing;
    // Combining an instance with itself passes here because there is no body part to clash; the
    // next test refuses it once there is one.
    nothing.combine(nothing);
    EXPECT_TRUE(nothing.get_bodyparts().empty());
}

TEST(RawDataTest, CombineRefusesACommonBodyPartAndChangesNothing) {
    RawData mine, other;
    mine.add_landmark("Left", "wrist", Vec3{1, 1, 1});
    other.add_landmark("Right", "wrist", Vec3{2, 2, 2});
    // "Right" comes before the clashing "Left", so a combine that adopted maps before finding the
    // clash would leave "Right" behind in mine. The list of body parts checked below rules that
    // out.
    other.add_landmark("Left", "wrist", Vec3{3, 3, 3});
    for (RawData* with : {&other, &mine}) {
        try {
            mine.combine(*with);
            FAIL() << "combine did not refuse";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.parts(), (std::vector<std::string>{
                                     "Attempt to combine two RawData instances that contain the "
                                     "same body parts"}));
        }
        EXPECT_EQ(mine.get_bodyparts(), (std::vector<std::string>{"Left"}));
        EXPECT_EQ(*mine.get_landmark("Left", "wrist"), (Vec3{1, 1, 1}));
    }
}

// Maps are kept from frame to frame: one that nothing holds any more is filled again by a later
// frame, so what was in it before must not show through, and one still held is never touched.
TEST(RawDataTest, AMapStillHeldIsNeverRefilledAndARefilledOneShowsOnlyItsFrame) {
    // Declared outside the block so that it keeps the map alive after its frame is gone.
    LandmarkMapPtr held;
    {
        RawData frame;
        frame.add_landmark("Left", "wrist", Vec3{1, 1, 1});
        held = frame.get_data("Left");
    }
    // Each frame ends with its iteration and leaves behind a map of four landmarks that nothing
    // holds, ready to be filled again.
    for (int i = 0; i < 4; ++i) {
        RawData frame;
        for (const char* name : {"thumb_tip", "index_tip", "middle_tip", "palm_normal"})
            frame.add_landmark("Right", name, Vec3{2, 2, 2});
    }
    for (int i = 0; i < 4; ++i) {
        RawData frame;
        frame.add_landmark("Right", "index_tip", Vec3{3, 3, 3});
        const LandmarkMapPtr map = frame.get_data("Right");
        EXPECT_NE(map, held);
        ASSERT_EQ(map->size(), 1u);
        EXPECT_EQ(map->front().first, "index_tip");
        // Old entries could show through a lookup by name or through iteration, so both ways are
        // checked.
        EXPECT_EQ(map->find("thumb_tip"), nullptr);
        EXPECT_EQ(std::distance(map->begin(), map->end()), 1);
        // An earlier frame may have left "thumb_tip" in this map. It must still count as a new
        // entry, taking the size from 1 to 2, and carry the new coordinates.
        frame.add_landmark("Right", "thumb_tip", Vec3{4, 4, 4});
        EXPECT_EQ(*frame.get_landmark("Right", "thumb_tip"), (Vec3{4, 4, 4}));
        EXPECT_EQ(map->size(), 2u);
    }
    // After eight more frames the held map still has its one landmark with its first coordinates.
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ(held->front().first, "wrist");
    EXPECT_EQ(**held->find("wrist"), (Vec3{1, 1, 1}));
}

TEST(RawDataTest, AssigningAnotherInstanceTakesItsBodyPartsOnly) {
    RawData data;
    data.add_landmark("Left", "wrist", Vec3{1, 1, 1});
    // Assigning an empty instance must drop "Left" and not merge with it.
    data = RawData();
    EXPECT_TRUE(data.get_bodyparts().empty());
    EXPECT_EQ(data.get_data("Left"), nullptr);
    RawData other;
    other.add_landmark("body", "nose", Vec3{2, 2, 2});
    // Taken before the move, because other is not to be relied on afterwards; the last check shows
    // that the map itself moved over.
    const LandmarkMapPtr nose = other.get_data("body");
    data = std::move(other);
    EXPECT_EQ(data.get_bodyparts(), std::vector<std::string>{"body"});
    EXPECT_EQ(data.get_data("body"), nose);
}
