// Pose embedding, sample files, the nearest-neighbour vote and its smoothing.
#include <gtest/gtest.h>

#include <cmath>

#include "body_fixtures.hpp"
#include "body_module/classification/classification_smoothing.hpp"
#include "body_module/classification/pose_classification.hpp"
#include "core/errors.hpp"
#include "test_poses.hpp"

namespace velquin {
namespace {

using namespace body_fixtures;

using test_poses::Kind;

// Equal arguments give equal poses, which lets a test compare a pose with a second standing() call
// to see whether it was changed.
PoseArray standing(int variant = 0) { return test_poses::pose(Kind::standing, variant); }

void expect_near(const PoseArray& a, const PoseArray& b, double tolerance) {
    // ASSERT_EQ ends only this helper, not the calling test. It has to come first, because the
    // loop below indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[r][k], b[r][k], tolerance) << "row " << r << " axis " << k;
}

TEST(PoseEmbedding, IgnoresPlaceAndSizeAndLeavesTheArgument) {
    const FullBodyPoseEmbedder embed;
    const PoseArray pose = standing();
    PoseArray moved = pose;
    PoseArray scaled = pose;
    // One offset for all points moves the figure without changing its shape. The offsets differ
    // per axis, so an axis left uncentred would show in the comparison.
    for (auto& p : moved) p = {p[0] + 123.0F, p[1] - 45.0F, p[2] + 0.5F};
    for (auto& p : scaled) p = {p[0] * 1.7F, p[1] * 1.7F, p[2] * 1.7F};
    const PoseArray e = embed(pose);
    ASSERT_EQ(e.size(), 21u);
    expect_near(embed(moved), e, 1e-3);
    expect_near(embed(scaled), e, 1e-3);
    // The embedder takes out place and size while it works, and it must do that on data of its own
    // and not on the caller's pose.
    EXPECT_EQ(pose, standing());
    EXPECT_EQ(e[7], e[18]);
}

TEST(PoseEmbedding, ForearmsCountSoACurlWithStillElbowsIsSeen) {
    const FullBodyPoseEmbedder embed;
    const PoseArray down = standing();
    PoseArray up = down;
    // Both wrists raised to shoulder height, the elbows where they were.
    for (int wrist : {15, 16}) up[wrist][1] = down[wrist - 4][1];
    const PoseArray e_down = embed(down);
    const PoseArray e_up = embed(up);
    ASSERT_EQ(e_up.size(), 21u);
    // Exact equality holds for two reasons: no row before 19 reads a wrist, and raising the wrists
    // to the shoulders leaves the pose size as it was. A changed size would rescale every row.
    EXPECT_EQ(std::vector<PoseRow>(e_up.begin(), e_up.begin() + 19),
              std::vector<PoseRow>(e_down.begin(), e_down.begin() + 19));
    // Rows 19 and 20: elbow to wrist, left then right.
    const float scale = e_down[0][1] / (down[11][1] + down[12][1] - down[23][1] - down[24][1]) * 2.0F;
    // The scale is worked out from row 0, the normalised shoulder midpoint: its y divided by half
    // of (shoulder sum less hip sum). The test therefore needs no pose size of its own, and e_up
    // can share the factor because both poses have the same size.
    for (int side = 0; side < 2; ++side)
        EXPECT_NEAR(e_up[19 + side][1], (up[15 + side][1] - up[13 + side][1]) * scale, 1e-3) << side;
    EXPECT_GT(embedding_distance(e_up, e_down), 20.0);
}

TEST(PoseEmbedding, PoseSizeIsTheFartherOfTorsoTimesFactorAndFarthestPoint) {
    const FullBodyPoseEmbedder embed;
    // Points left at the origin coincide with the hip midpoint, so they add no distance and only
    // the points placed below decide the size.
    PoseArray pose(33, PoseRow{0, 0, 0});
    pose[23] = {-10, 0, 0};  // left hip
    pose[24] = {10, 0, 0};   // right hip
    pose[11] = {-20, -40, 0};
    pose[12] = {20, -40, 0};  // torso 40, so 100 unless a point lies farther
    EXPECT_FLOAT_EQ(embed._get_pose_size(embed._normalisation(pose), 2.5F), 100.0F);  // normalised: 100
    // The unnormalised pose has size 100 as well: the torso runs from (0, -40) to (0, 0), 40 * 2.5
    // = 100, while the farthest points, the shoulders, are only about 44.7 from the hip midpoint.
    EXPECT_FLOAT_EQ(embed._get_pose_size(pose, 2.5F), 100.0F);
    pose[15] = {0, -300, 0};  // a wrist far above the head
    EXPECT_FLOAT_EQ(embed._get_pose_size(pose, 2.5F), 300.0F);
    // Rows after the 33 pose points count for the farthest point only.
    PoseArray longer = pose;
    longer.push_back({400, 0, 0});
    EXPECT_FLOAT_EQ(embed._get_pose_size(longer, 2.5F), 400.0F);
    // Shoulder midpoint (0, -40) over the size 300, times 100.
    const PoseArray e = embed(pose);
    EXPECT_NEAR(e[0][1], -40.0F / 300.0F * 100.0F, 1e-4);
    // One point short of the 33 must be refused, not read past the end.
    EXPECT_THROW(embed(PoseArray(32, PoseRow{0, 0, 0})), IndexError);
}

// Tests here write into the shared samples folder and edit the Config singleton, so both are
// prepared before each test, and the samples are cleared again afterwards.
class SampleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        use_test_config();
        clear_samples();
    }
    void TearDown() override { clear_samples(); }
};

TEST_F(SampleFiles, ClassNamesComeFromFileNamesLessCalibrated) {
    const PoseArray pose = standing();
    write_file("no_equipment", "X.csv", sample_row("a", pose));
    write_file("no_equipment", "X_calibrated.csv", sample_row("b", pose) + sample_row("c", pose));
    write_file("no_equipment", "Y_calibrated.csv", sample_row("d", pose));
    // The marker is cut out wherever it stands in the stem, not just at its end, so this file
    // gives the class Z_W.
    write_file("no_equipment", "Z_calibrated_W.csv", sample_row("e", pose));
    // The extension has to be exactly .csv: this file and the next two must add no samples and
    // raise no error.
    write_file("no_equipment", "upper.CSV", sample_row("f", pose));
    write_file("no_equipment", "later.csv.bak", sample_row("g", pose));
    write_file("no_equipment", "notes.txt", "free text");

    PoseClassification classifier;
    std::map<std::string, std::vector<std::string>> names_by_class;
    for (const auto& s : classifier._no_equipment_pose_samples) {
        names_by_class[s.class_name].push_back(s.name);
        EXPECT_EQ(s.landmarks, pose);
        EXPECT_EQ(s.embedding, classifier._pose_embedder(pose));
    }
    // X is fed by two files whose order in the folder is not fixed, so its names are sorted before
    // the comparison.
    std::sort(names_by_class["X"].begin(), names_by_class["X"].end());
    EXPECT_EQ(names_by_class, (std::map<std::string, std::vector<std::string>>{
                                  {"X", {"a", "b", "c"}}, {"Y", {"d"}}, {"Z_W", {"e"}}}));
    // Rows of one file stay in file order.
    std::vector<std::string> order;
    for (const auto& s : classifier._no_equipment_pose_samples) order.push_back(s.name);
    auto b = std::find(order.begin(), order.end(), "b");
    ASSERT_NE(b, order.end());
    EXPECT_EQ(*(b + 1), "c");
    EXPECT_TRUE(classifier._equipment_pose_samples.empty());
}

TEST_F(SampleFiles, MessagesListStemsThenCalibratedStems) {
    write_file("equipment", "X.csv", sample_row("a", standing()));
    testing::internal::CaptureStdout();
    PoseClassification classifier(NameSet{"X"});
    const std::string out = testing::internal::GetCapturedStdout();
    // X_calibrated is listed although no such file was written: the second half of the list is
    // made from the stems found. Only rows really read count as samples, hence 1. X was selected,
    // but no_equipment has no file of that name and its list stays empty.
    EXPECT_EQ(out,
              "Pose Classes for no_equipment mode: []\n"
              "Number of samples for no_equipment mode: 0\n"
              "Pose Classes for equipment mode: ['X', 'X_calibrated']\n"
              "Number of samples for equipment mode: 1\n");
    EXPECT_EQ(classifier.selected_pose_classes, (std::vector<std::string>{"X", "X_calibrated"}));
    EXPECT_EQ(classifier.selected_pose_classes_calibrated, (std::vector<std::string>{"X_calibrated"}));
}

TEST_F(SampleFiles, UsedExercisesSelectsByStem) {
    write_file("no_equipment", "X.csv", sample_row("a", standing()));
    write_file("no_equipment", "X_calibrated.csv", sample_row("b", standing()));
    // The selection is matched against the whole stem, while class_name has the marker removed.
    // X.csv therefore stays unread, yet the one sample loaded belongs to class X.
    PoseClassification classifier(NameSet{"X_calibrated"});
    ASSERT_EQ(classifier._no_equipment_pose_samples.size(), 1u);
    EXPECT_EQ(classifier._no_equipment_pose_samples[0].name, "b");
    EXPECT_EQ(classifier._no_equipment_pose_samples[0].class_name, "X");
}

TEST_F(SampleFiles, QuotedFieldsAndLineEndings) {
    std::string row = sample_row("plain", standing());
    // Only the name field is replaced; everything from the first comma on is kept. Inside the
    // quotes the comma is text and each doubled quote stands for one.
    std::string quoted = "\"a, quoted \"\"name\"\"\"" + row.substr(row.find(','));
    // The row's final newline becomes CR LF, which must not end up in its last number.
    quoted.replace(quoted.size() - 1, 1, "\r\n");
    const std::string last = sample_row("last", standing());
    // The last row loses its newline, and the file must still give three samples.
    write_file("no_equipment", "X.csv", row + quoted + last.substr(0, last.size() - 1));
    PoseClassification classifier;
    ASSERT_EQ(classifier._no_equipment_pose_samples.size(), 3u);
    EXPECT_EQ(classifier._no_equipment_pose_samples[1].name, "a, quoted \"name\"");
}

TEST_F(SampleFiles, MalformedRowsStopLoading) {
    const std::string good = sample_row("a", standing());
    // These two commas enclose the first number of the row, which the last case replaces with "x".
    const auto first = good.find(',');
    const auto second = good.find(',', first + 1);
    const std::string cases[] = {
        good + "\n" + good,                                               // a blank line inside
        "name,1,2,3\n",                                                   // a short row
        good.substr(0, good.size() - 1) + ",7\n",                         // a long row
        good.substr(0, first + 1) + "x" + good.substr(second),            // not a number
    };
    for (const auto& text : cases) {
        write_file("no_equipment", "X.csv", text);
        // Loading fails as a whole, even where a good row comes before the bad one; bad rows are
        // not skipped.
        EXPECT_THROW(PoseClassification{}, ValueError) << text.substr(0, 40);
    }
}

TEST_F(SampleFiles, MissingModeFolderIsAnError) {
    // The folder must be absent for this, not just empty: the other tests load with an empty
    // equipment folder and get no samples from it.
    fs::remove_all(samples_dir() / "equipment");
    try {
        PoseClassification classifier;
        FAIL() << "loaded without an equipment folder";
    } catch (const FileNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("equipment"), std::string::npos);
    }
}

// A classifier over hand-placed samples: every sample is one pose moved along x and scaled, so
// its distance to the live pose is what the test chooses.
class Classifier : public SampleFiles {
protected:
    // The standing pose with the right shoulder's depth moved by d: its distance to the
    // standing pose grows with d, and equal d give exactly equal distances.
    static PoseArray shifted(float d) {
        PoseArray p = standing();
        p[12][2] += d;
        return p;
    }
    // All n samples are the same pose under numbered names, so they tie with each other at one
    // distance.
    static std::string rows(const std::string& prefix, int n, float d) {
        std::string text;
        for (int i = 0; i < n; ++i) text += sample_row(prefix + std::to_string(i), shifted(d));
        return text;
    }
};

TEST_F(Classifier, TenNearestVoteInCandidateOrder) {
    // 6 "A" at distance 1, 6 "B" at distance 2 (the 10th place goes to the first four B), and
    // "C" at distance 0 which is never used.
    write_file("no_equipment", "A.csv", rows("a", 6, 1.0F));
    write_file("no_equipment", "B.csv", rows("b", 6, 2.0F));
    write_file("no_equipment", "C.csv", rows("c", 3, 0.0F));
    write_file("no_equipment", "idle.csv", rows("i", 2, 3.0F));
    PoseClassification classifier;
    NameSet used{"A", "B"};
    EXPECT_EQ(classifier(standing(), &used), (PoseVotes{{"A", 6}, {"B", 4}}));
    // The set is changed by the call: "idle" is added to the caller's own NameSet. Pass a copy if
    // the set must stay as it is.
    EXPECT_TRUE(used.contains("idle"));
    NameSet only_a{"A"};
    // With fewer than ten candidates, all of them vote: 6 + 2 = 8.
    EXPECT_EQ(classifier(standing(), &only_a), (PoseVotes{{"A", 6}, {"idle", 2}}));
    // An empty set leaves only "idle" as a candidate, unlike passing no set at all, which admits
    // every class.
    NameSet none;
    EXPECT_EQ(classifier(standing(), &none), (PoseVotes{{"idle", 2}}));
    // Without a set, C takes 3 places, A takes 6, and one place is left for B; idle is too far
    // away.
    EXPECT_EQ(classifier(standing()), (PoseVotes{{"A", 6}, {"B", 1}, {"C", 3}}));
}

TEST_F(Classifier, PoseOfSizeZeroRanksLast) {
    write_file("no_equipment", "A.csv", rows("a", 3, 1.0F));
    // With all points in one spot, the torso length and the farthest distance are both 0. Such a
    // sample is still a candidate and gets its vote, as four samples do not fill ten places.
    write_file("no_equipment", "Zero.csv", sample_row("z", PoseArray(33, PoseRow{5, 5, 0})));
    PoseClassification classifier;
    EXPECT_EQ(classifier(standing()), (PoseVotes{{"A", 3}, {"Zero", 1}}));
    // A live pose of size zero must not throw either; both classes still appear in the votes.
    EXPECT_EQ(classifier(PoseArray(33, PoseRow{1, 1, 1})).size(), 2u);
}

TEST_F(Classifier, TiesKeepCandidateOrder) {
    // Twenty samples at one distance: the ten of the file listed first take every place.
    write_file("no_equipment", "A.csv", rows("a", 10, 1.0F));
    write_file("no_equipment", "B.csv", rows("b", 10, 1.0F));
    std::string first;
    // Directory order is unspecified, so the test looks up which file comes first. This relies on
    // the classifier reading the files in the same iteration order.
    for (const auto& entry : fs::directory_iterator(samples_dir() / "no_equipment"))
        if (first.empty()) first = entry.path().stem().string();
    PoseClassification classifier;
    NameSet used{"A", "B"};
    EXPECT_EQ(classifier(standing(), &used), (PoseVotes{{first, 10}}));
}

TEST_F(Classifier, ExerciseModeChoosesTheSampleSet) {
    write_file("no_equipment", "plain.csv", rows("p", 4, 1.0F));
    write_file("equipment", "weights.csv", rows("w", 12, 1.0F));
    PoseClassification classifier;
    const std::pair<Value, PoseVotes> cases[] = {
        {"equipment", {{"weights", 10}}},
        {"no_equipment", {{"plain", 4}}},
        {"Equipment", {{"plain", 4}}},
        {"anything", {{"plain", 4}}},
    };
    for (const auto& [mode, votes] : cases) {
        // The mode is read from the config at each call, so one classifier follows the change.
        // Only the exact text "equipment" selects that set, and its 12 samples are cut to 10
        // votes.
        config_at("modules/body/mode") = mode;
        EXPECT_EQ(classifier(standing()), votes) << mode;
    }
    // There is no default mode: a missing key is an error, whereas an unknown value means
    // no_equipment.
    Config::instance().get_editor().get_data("modules/body").erase("mode");
    EXPECT_THROW(classifier(standing()), KeyError);
}

TEST_F(Classifier, NoMirroredComparison) {
    // One person's raised left knee is stored, with them standing; the mirror image of the
    // stored pose (the right knee raised) is nearer standing than the stored class.
    std::string left, idle;
    // Ten samples per class let either class fill all ten places alone.
    for (int frame = 0; frame < 10; ++frame) {
        left += sample_row("l", test_poses::pose(Kind::walking_left, 0, frame));
        idle += sample_row("i", test_poses::pose(Kind::standing, 0, frame));
    }
    write_file("no_equipment", "walking_left.csv", left);
    write_file("no_equipment", "idle.csv", idle);
    PoseClassification classifier;
    NameSet used{"walking_left"};
    // Frame 50 is not among the stored frames 0 to 9, so the live pose equals no sample.
    const PoseArray live = test_poses::pose(Kind::walking_left, 0, 50);
    EXPECT_EQ(classifier(live, &used), (PoseVotes{{"walking_left", 10}}));
    EXPECT_EQ(classifier(test_poses::mirrored(live), &used), (PoseVotes{{"idle", 10}}));
}

// The vote skips most samples without their whole distance; what it keeps must be what sorting
// every candidate's distance, ties in candidate order, keeps: many poses of several kinds, some
// samples stored twice, candidates of every class and of some.
TEST_F(Classifier, NearestTenAreThoseOfSortingEveryDistance) {
    const Kind kinds[] = {Kind::standing, Kind::squat_down, Kind::walking_left, Kind::arms_overhead, Kind::sitting};
    const char* names[] = {"A", "B", "C", "D", "E"};
    std::vector<PoseSample> samples;
    const FullBodyPoseEmbedder embed;
    for (int draw = 0; draw < 60; ++draw)
        for (int k = 0; k < 5; ++k) {
            const PoseArray pose = test_poses::pose(kinds[k], draw);
            // Labels rotate with the draw, so each class holds every kind of pose. The nearest ten
            // then mix classes, and a wrongly kept sample can show in the votes.
            samples.emplace_back("s", pose, names[(k + draw) % 5], embed(pose));
            // For draws 0, 7, ... 56 the same pose is stored again under the next label. The pair
            // ties exactly, so breaking ties in the wrong order can change the counts.
            if (draw % 7 == 0) samples.emplace_back("twice", pose, names[(k + draw + 1) % 5], embed(pose));
        }
    const PoseClassification classifier(samples, {});
    config_at("modules/body/mode") = "no_equipment";
    const NameSet subsets[] = {{"A", "B", "C", "D", "E"}, {"B", "D"}, {"C"}};
    int checked = 0;
    for (int draw = 0; draw < 40; ++draw)
        for (const Kind kind : kinds)
            for (const NameSet& subset : subsets) {
                const PoseArray live = test_poses::pose(kind, 1000 + draw, draw);
                const PoseArray e = embed(live);
                std::vector<std::pair<double, std::size_t>> all;
                for (std::size_t i = 0; i < samples.size(); ++i)
                    if (subset.contains(samples[i].class_name) || samples[i].class_name == "idle")
                        all.emplace_back(embedding_distance(samples[i].embedding, e), i);
                // Only distances are compared, and the stable sort leaves equal ones in sample
                // order, the tie rule the vote must follow.
                std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                PoseVotes expected;
                for (std::size_t j = 0; j < std::min<std::size_t>(10, all.size()); ++j)
                    ++expected[samples[all[j].second].class_name];
                // The call adds "idle" to the set it gets, so each call works on a copy of the
                // subset.
                NameSet used = subset;
                EXPECT_EQ(classifier(live, &used), expected) << draw;
                ++checked;
            }
    // 40 draws * 5 kinds * 3 subsets = 600, proof that no loop was cut short.
    EXPECT_EQ(checked, 600);
}

TEST(ClassificationSmoothing, WeightsDecayOverTheWindow) {
    EMASmoothing smooth;
    EXPECT_EQ(smooth({{"A", 10}}), (SmoothedVotes{{"A", 10.0}}));
    const SmoothedVotes second = smooth({{"B", 10}});
    // The newest entry weighs 1 and the one before it 0.7, and the sum is divided by 1.7. A class
    // missing from an entry counts 0 there, so A gets 10 * 0.7 / 1.7, about 4.12, and B 10 / 1.7,
    // about 5.88.
    EXPECT_NEAR(second.at("A"), 7.0 / 1.7, 1e-12);
    EXPECT_NEAR(second.at("B"), 10.0 / 1.7, 1e-12);
    // New entries go in at the front, so the front has the greatest weight.
    EXPECT_EQ(smooth.window_data().front(), (PoseVotes{{"B", 10}}));
}

TEST(ClassificationSmoothing, FullWindow) {
    EMASmoothing smooth;
    smooth({{"old", 10}});
    for (int i = 0; i < 9; ++i) smooth({{"C", 6}});
    const SmoothedVotes full = smooth({{"C", 6}});  // 11th call: "old" has left the window
    EXPECT_EQ(smooth.window_data().size(), 10u);
    // Dividing by the sum of the weights keeps a steady vote at its own value: ten entries of 6
    // give 6.
    EXPECT_NEAR(full.at("C"), 6.0, 1e-12);
    EXPECT_FALSE(full.contains("old"));

    EMASmoothing partial;
    for (int i = 0; i < 9; ++i) partial({{"C", 3}});
    // An empty vote still takes a place in the window. The ten weights 1, 0.7, ... 0.7^9 add up to
    // (1 - 0.7^10) / 0.3 = 3.239174917, and C drops from 3 to about 2.07.
    const SmoothedVotes with_gap = partial({});
    // The empty entry counts 0 with weight 1 over the full lower sum.
    EXPECT_NEAR(with_gap.at("C"), 3.0 * (3.239174917 - 1.0) / 3.239174917, 1e-8);

    EMASmoothing empty;
    // With no class in the window, the result is an empty map.
    EXPECT_TRUE(empty({}).empty());
    EXPECT_TRUE(empty({}).empty());
}

}  // namespace
}  // namespace velquin
