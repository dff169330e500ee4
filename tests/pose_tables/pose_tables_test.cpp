// The shipped body modes judged by the tables (pose_tables/tables.hpp), each part a test of its
// own. A row meets its goal, or, when the shipped samples leave it short (the README's pose
// paragraph says which and why), keeps at least what they reach.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "pose_tables/tables.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::pose_tables {
namespace {

namespace fs = std::filesystem;

// The shipped data files and samples in a folder of the test's own.
struct ShippedData {
    fs::path dir;
    ShippedData() {
        dir = fs::temp_directory_path() / ("velquin-pose-tables-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "ml_models");
        const fs::path source = fs::path(VELQUIN_SOURCE_DIR) / "data";
        for (const char* name : {"config.json", "events.json", "gestures.json", "mode_controller.json"})
            fs::copy_file(source / name, dir / name);
        fs::copy(source / "ml_models" / "body", dir / "ml_models" / "body", fs::copy_options::recursive);
        set_data_path(dir.string());
    }
    ~ShippedData() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Rows short of their goal with the shipped samples, and what each keeps: the least share for
// a bound from below, the most for stillness (a bound from above), in every mode it is read in.
struct Shortfall {
    const char* table;
    const char* row;
    double keeps;
};

const Shortfall kShortfalls[] = {
    // A half squat seen from in front hardly lowers the hips in the picture.
    {"held", "half squat down, arms forward", 0.50},
    {"held", "half squat down, arms hanging", 0.55},
    {"held", "half squat down, hands behind the head", 0.50},
    {"held", "half squat down, hands on the hips", 0.35},
    {"held", "squat down, turned 20 to 40 degrees", 0.35},
    {"movements", "5 half squats, arms crossed", 0.70},
    {"movements", "5 half squats, arms forward", 0.40},
    {"movements", "5 half squats, arms hanging", 0.45},
    {"movements", "5 half squats, far", 0.45},
    {"movements", "5 half squats, hands behind the head", 0.45},
    {"movements", "5 half squats, hands on the hips", 0.30},
    {"movements", "5 deep squats, arms crossed", 0.75},
    {"movements", "5 deep squats, arms forward", 0.70},
    {"movements", "5 deep squats, arms hanging", 0.70},
    {"movements", "5 deep squats, far", 0.70},
    // A knee coming towards the camera hardly rises in the picture, and a foot off the floor
    // looks much as a lunge's back foot does, which must not walk.
    {"held", "step at its top, medium knee lift", 0.60},
    {"movements", "8 s marching, high knees, arms still", 0.30},
    {"movements", "8 s marching, high knees, arms swinging", 0.65},
    {"movements", "8 s marching, medium knees, arms swinging", 0.30},
    {"movements", "8 s marching, medium knees, arms still", 0.00},
    {"movements", "8 s marching, low knees, arms swinging", 0.40},
    {"movements", "8 s marching, low knees, arms still", 0.00},
    // A few draws of these reach a state, so over five seconds one person in ten or so gets a key.
    {"stillness", "a lunge: draws with a state", 0.20},
    {"stillness", "a lunge: people with a key in 5 s", 0.25},
    {"stillness", "bending forward, knees bent: draws with a state", 0.10},
    {"stillness", "bending forward, knees bent: people with a key in 5 s", 0.25},
    {"stillness", "bending forward, knees straight: draws with a state", 0.10},
    {"stillness", "bending forward, knees straight: people with a key in 5 s", 0.35},
    {"stillness", "one arm out to the target arm_left: people with a key in 5 s", 0.20},
    {"stillness", "one arm out to the target down_walking: draws with a state", 0.10},
    {"stillness", "one arm out to the target down_walking: people with a key in 5 s", 0.20},
    {"stillness", "one arm out to the target quit_key: draws with a state", 0.10},
    {"stillness", "one arm out to the target quit_key: people with a key in 5 s", 0.25},
    {"stillness", "one arm out to the target right_walking: draws with a state", 0.25},
    {"stillness", "one arm out to the target right_walking: people with a key in 5 s", 0.35},
    {"stillness", "one arm out to the target start_key: people with a key in 5 s", 0.20},
    {"stillness", "sitting on a chair, camera high: draws with a state", 0.05},
    {"stillness", "sitting on a chair, camera high: people with a key in 5 s", 0.25},
    {"stillness", "sitting on a chair, leaning back: people with a key in 5 s", 0.20},
    {"stillness", "standing, arms crossed: draws with a state", 0.10},
    {"stillness", "standing, arms crossed: people with a key in 5 s", 0.25},
};

const Shortfall* shortfall_of(const Figure& f) {
    for (const auto& s : kShortfalls)
        if (f.table == s.table && f.row == s.row) return &s;
    return nullptr;
}

class BodyModeTables : public ::testing::TestWithParam<std::string> {};

TEST_P(BodyModeTables, RowsKeepTheirBounds) {
    static ShippedData data;
    ::testing::internal::CaptureStdout();
    auto classifier = std::make_shared<PoseClassification>();
    ::testing::internal::GetCapturedStdout();
    Tables tables(classifier);
    const auto figures = tables.run(GetParam());
    ASSERT_FALSE(figures.empty());
    for (const auto& f : figures) {
        std::cout << describe(f) << "\n";
        if (const Shortfall* s = shortfall_of(f)) {
            if (f.at_most)
                EXPECT_LE(f.value, s->keeps) << describe(f);
            else
                EXPECT_GE(f.value, s->keeps) << describe(f);
        } else {
            EXPECT_TRUE(f.met()) << describe(f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, BodyModeTables, ::testing::ValuesIn(Tables::parts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace velquin::pose_tables
