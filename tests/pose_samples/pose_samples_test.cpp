// The pose sample generator: the shipped files are its output, it refuses classes it cannot tell
// apart, and it names sides as the tracker does on the mirrored frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "body_model.hpp"
#include "pose_classes.hpp"
#include "pose_samples.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::pose_samples {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path kShippedData = fs::path(VELQUIN_SOURCE_DIR) / "data";

// The generator's output and the shipped modes' candidates, made once: they take seconds.
const std::vector<SampleFile>& generated() {
    static const std::vector<SampleFile> files = make_sample_files();
    return files;
}

const std::vector<Candidates>& shipped() {
    static const std::vector<Candidates> candidates = [] {
        set_data_path(kShippedData.string());
        return shipped_candidates();
    }();
    return candidates;
}

SampleFile& file_of(std::vector<SampleFile>& files, const std::string& mode, const std::string& pose_class) {
    return *std::find_if(files.begin(), files.end(),
                         [&](const SampleFile& f) { return f.mode == mode && f.pose_class == pose_class; });
}

std::string printed(const CheckResult& result) {
    std::ostringstream out;
    print_check(result, out);
    return out.str();
}

TEST(PoseSampleGenerator, ShippedFilesAreItsOutputAndPassItsCheck) {
    for (const auto& f : generated()) {
        SCOPED_TRACE(f.mode + "/" + f.pose_class);
        EXPECT_GE(f.poses.size(), 100u);
        EXPECT_LE(f.poses.size(), 10000u);
        EXPECT_TRUE(read(kShippedData / "ml_models" / "body" / f.mode / (f.pose_class + ".csv")) == f.text)
            << "run build/tools/pose_samples/pose_samples data/ml_models/body";
    }
    // Every shipped body mode reads its candidates' samples as their own.
    const CheckResult check = check_sample_files(generated(), shipped());
    EXPECT_TRUE(check.accepted);
    std::set<std::string> modes;
    for (const auto& m : check.modes) {
        modes.insert(m.mode);
        EXPECT_GE(m.accuracy, kLeastAccuracy) << m.mode << "/" << m.pose_class;
    }
    EXPECT_EQ(modes, (std::set<std::string>{"exercise", "exercise_equipment", "extremity_triggers", "walking",
                                            "gaming_extremity_walking"}));
    // Where an exercise and stillness look alike the samples say stillness: through the
    // no-equipment modes an idle sample left out reads as idle, almost without exception.
    for (const auto& m : check.modes)
        if (m.pose_class == "idle" && m.mode != "exercise_equipment") EXPECT_GE(m.accuracy, 0.99) << m.mode;
}

// A photograph is a sample of its class only as the camera shows it: a step with the raised foot
// well off the floor in the picture (higher than a heel lifted to shift the weight), a curl with
// the feet about level.
TEST(PoseSampleGenerator, SamplesShowWhatMakesTheirClass) {
    std::vector<SampleFile> files = generated();
    auto left_raised = [](const PoseArray& p) {
        const double size = std::hypot(0.5 * (p[11][0] + p[12][0]) - 0.5 * (p[27][0] + p[28][0]),
                                       0.5 * (p[11][1] + p[12][1]) - 0.5 * (p[27][1] + p[28][1]));
        return (p[27][1] - p[28][1]) / size;  // the person's left is the tracker's right_*
    };
    for (const auto& pose : file_of(files, "no_equipment", "walking_left").poses) EXPECT_GE(left_raised(pose), 0.079);
    for (const auto& pose : file_of(files, "no_equipment", "walking_right").poses) EXPECT_LE(left_raised(pose), -0.079);
    for (const char* curl : {"bicep_curl_down", "bicep_curl_up"}) {
        const auto& poses = file_of(files, "equipment", curl).poses;
        EXPECT_GT(poses.size(), 100u);
        for (const auto& pose : poses) EXPECT_LE(std::abs(left_raised(pose)), 0.031) << curl;
    }
}

TEST(PoseSampleGenerator, RefusesClassesAModeCannotTellApartAndWritesNothing) {
    std::vector<SampleFile> files = generated();
    // Squats that are idle poses: the exercise mode cannot tell the two apart.
    file_of(files, "no_equipment", "squat_down").poses = file_of(files, "no_equipment", "idle").poses;
    const fs::path folder = fs::temp_directory_path() / ("velquin-pose-samples-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::ostringstream report;
    EXPECT_FALSE(write_if_accepted(files, shipped(), folder, report));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_NE(report.str().find("Not written"), std::string::npos) << report.str();
    EXPECT_NE(report.str().find("exercise/squat_down"), std::string::npos) << report.str();
    EXPECT_NE(report.str().find("no_equipment: idle / squat_down"), std::string::npos) << report.str();

    std::ostringstream written;
    ASSERT_TRUE(write_if_accepted(generated(), shipped(), folder, written)) << written.str();
    for (const auto& f : generated()) EXPECT_EQ(read(folder / f.mode / (f.pose_class + ".csv")), f.text);
    fs::remove_all(folder);
}

// A folder is checked as the program reads it: the shipped files give the generator's own
// figures, a user's <class>_calibrated.csv counts for its class (here badly enough to refuse),
// and the command prints every row of the tables for the folder's samples.
TEST(PoseSampleGenerator, ChecksTheClassFilesOfAFolder) {
    const fs::path folder = fs::temp_directory_path() / ("velquin-pose-check-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    for (const auto& f : generated()) {
        fs::create_directories(folder / f.mode);
        std::ofstream(folder / f.mode / (f.pose_class + ".csv"), std::ios::binary) << f.text;
    }
    EXPECT_EQ(printed(check_sample_files(read_sample_files(folder), shipped())),
              printed(check_sample_files(generated(), shipped())));

    // Squats recorded as idle: the exercise mode can no longer tell the two apart.
    fs::copy_file(folder / "no_equipment" / "squat_down.csv", folder / "no_equipment" / "idle_calibrated.csv");
    const auto files = read_sample_files(folder);
    const auto idle = std::find_if(files.begin(), files.end(), [](const SampleFile& f) {
        return f.mode == "no_equipment" && f.pose_class == "idle";
    });
    ASSERT_NE(idle, files.end());
    auto mine = generated();
    EXPECT_EQ(idle->poses.size(), file_of(mine, "no_equipment", "idle").poses.size() +
                                      file_of(mine, "no_equipment", "squat_down").poses.size());
    RunOptions options;
    options.data = kShippedData;
    options.sizes = {4, 3, 2, 2.0};  // few people: this is about what is printed
    std::ostringstream refused, err;
    EXPECT_EQ(run({"--check", folder.string()}, refused, err, options), 1) << err.str();
    const std::string report = refused.str();
    EXPECT_NE(report.find("no_equipment: idle / squat_down"), std::string::npos) << report;
    for (const char* row : {"deep squat down, arms crossed", "step at its top, medium or low knee lift",
                            "curl at its top, one arm", "5 half squats, hands behind the head",
                            "8 s marching, medium knees", "5 curls, arms in turn", "standing, hands behind the head",
                            "sitting down and up, camera 1.1 to 2 m high", "a quad stretch, the foot lifted and lowered",
                            "another person crossing the view", "frames lost, in any of these", "held out"})
        EXPECT_NE(report.find(row), std::string::npos) << row;
    fs::remove_all(folder);
}

TEST(PoseSampleGenerator, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const fs::path folder = fs::temp_directory_path() / ("velquin-pose-bad-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "no_equipment");
    fs::create_directories(folder / "equipment");
    std::ofstream(folder / "no_equipment" / "idle.csv") << "a,1,2\n";
    const Case cases[] = {
        {{}, 2, "usage: pose_samples"},
        {{"-v"}, 2, "usage: pose_samples"},
        {{"--check", "a", "b"}, 2, "usage: pose_samples"},
        {{"--check", "--all"}, 2, "usage: pose_samples"},
        {{"--check", "/nonexistent-velquin"}, 1, "Pose sample folder not found: /nonexistent-velquin/no_equipment"},
        {{"--check", folder.string()}, 1, "not 3 fields: " + (folder / "no_equipment" / "idle.csv").string() + " row 1"},
    };
    RunOptions options;
    options.data = kShippedData;
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(run(c.args, out, err, options), c.status) << err.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
    fs::remove_all(folder);
}

// Asked for help, wherever among the arguments, it prints the usage and does nothing else.
TEST(PoseSampleGenerator, HelpIsTheUsageAlone) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--check", "--help"}, {"/nonexistent-velquin", "-h"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(run(args, out, err), 0) << ::testing::PrintToString(args) << ": " << err.str();
        EXPECT_EQ(out.str().rfind("usage: pose_samples", 0), 0U) << out.str();
        EXPECT_EQ(err.str(), "");
    }
}

// On the mirrored frame the user's left side is on the picture's left and the tracker names it
// right: a raised left knee is the tracker's right_knee (26).
TEST(PoseSampleGenerator, SidesAreTheTrackersOnTheMirroredFrame) {
    Random r(5);
    const Body body = draw_body(r);
    Pose pose;
    pose.leg[0] = {70, 0, 0, 80};  // the user's left knee up
    pose.arm[0] = {170, 90, 0, 0};  // the user's left arm overhead
    Camera camera{65, 1.0, 3.0, 5, 0};
    Random noise(6);
    const auto seen = photograph(posed_points(body, pose), body, camera, noise);
    ASSERT_TRUE(seen);
    const auto& p = *seen;
    EXPECT_LT(p[26].y, p[25].y - 30);  // right_knee raised
    EXPECT_LT(p[26].x, p[0].x);       // on the picture's left
    EXPECT_LT(p[16].y, p[0].y);       // right_wrist above the head
    EXPECT_LT(p[12].x, p[11].x);      // right_shoulder left of left_shoulder
    EXPECT_LT(p[4].x, p[1].x);        // right_eye_inner left of left_eye_inner
    // Depth: the raised knee is nearer the camera than the hips (smaller z).
    EXPECT_LT(p[26].z, -0.02);
}

// A squatting leg keeps its foot where it stands, whatever the depth, and its knee goes out over
// the turned-out toes.
TEST(PoseSampleGenerator, PlantedFootStaysPutAsTheKneeBends) {
    Random r(7);
    const Body body = draw_body(r);
    for (const double hip : {0.0, 45.0, 90.0, 120.0}) {
        SCOPED_TRACE(hip);
        Pose pose;
        for (auto& leg : pose.leg) leg = {hip, 0, 0, hip + 20, 0.2, 25};
        const Points p = posed_points(body, pose);
        for (int side = 0; side < 2; ++side) {
            const double out = side == 0 ? 1.0 : -1.0;  // the person's left is +x
            EXPECT_NEAR(out * p[27 + side].x, 0.2, 1e-9);
            // The tracker puts its hip points above the joints.
            const V3 joint = p[23 + side] - V3{0.0, body.hip_mark, 0.0};
            const V3 thigh = p[25 + side] - joint, shank = p[27 + side] - p[25 + side];
            EXPECT_NEAR(std::sqrt(dot(thigh, thigh)), body.thigh, 1e-9);
            EXPECT_NEAR(std::sqrt(dot(shank, shank)), body.shank, 1e-9);
            if (hip >= 90) {
                EXPECT_GT(out * p[25 + side].x, out * p[27 + side].x);
            }
        }
        // Both feet on the floor.
        EXPECT_NEAR(std::min(p[29].y, p[31].y), 0.0, 1e-9);
        EXPECT_NEAR(std::min(p[30].y, p[32].y), 0.0, 1e-9);
    }
}

// Every photograph comes with its mirror image: a raised right knee is a raised left knee seen
// in a mirror, and an idle pose's mirror image is the next idle row.
TEST(PoseSampleGenerator, ClassesAreTheirOwnOrEachOthersMirrorImages) {
    const auto& files = generated();
    auto file = [&](const std::string& mode, const std::string& name) {
        return *std::find_if(files.begin(), files.end(),
                             [&](const SampleFile& f) { return f.mode == mode && f.pose_class == name; });
    };
    // The point that names the same part of the other side: nose alone, eyes 1-3 with 4-6, then
    // pairs.
    auto twin = [](std::size_t i) -> std::size_t {
        if (i == 0) return 0;
        if (i <= 6) return i <= 3 ? i + 3 : i - 3;
        return i % 2 ? i + 1 : i - 1;
    };
    auto expect_mirrors = [&](const PoseArray& a, const PoseArray& b) {
        for (std::size_t i = 0; i < 33; ++i) {
            // Both went through the two-decimal text on their own.
            EXPECT_NEAR(640.0 - a[i][0], b[twin(i)][0], 0.011) << i;
            EXPECT_NEAR(a[i][1], b[twin(i)][1], 0.011) << i;
        }
    };
    const SampleFile left = file("no_equipment", "walking_left"), right = file("no_equipment", "walking_right");
    ASSERT_EQ(left.poses.size(), right.poses.size());
    for (std::size_t i = 0; i < left.poses.size(); i += 37) expect_mirrors(left.poses[i], right.poses[i]);
    EXPECT_EQ(right.text.substr(0, 14), "walking_right_");
    const SampleFile idle = file("no_equipment", "idle");
    for (std::size_t i = 0; i + 1 < idle.poses.size(); i += 22) expect_mirrors(idle.poses[i], idle.poses[i + 1]);
}

}  // namespace
}  // namespace velquin::pose_samples
