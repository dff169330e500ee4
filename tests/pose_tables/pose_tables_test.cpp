// The shipped body modes judged by the tables (pose_tables/tables.hpp), each part and family of
// people a test of its own. Every row prints its figure, its goal (met or NOT MET) and its bound,
// and fails when it falls past the bound: the figure the tables' seed gave it with the shipped
// samples, less the spread other seeds give it (seeded_rows.inc, written by seed.sh).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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

struct Case {
    Family family;
    std::string part;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (Family family : Tables::families())
        for (const auto& part : Tables::parts()) all.push_back({family, part});
    return all;
}

class BodyModeTables : public ::testing::TestWithParam<Case> {};

TEST_P(BodyModeTables, RowsKeepTheirBounds) {
    static ShippedData data;
    ::testing::internal::CaptureStdout();
    auto classifier = std::make_shared<PoseClassification>();
    ::testing::internal::GetCapturedStdout();
    // Another seed, only for seed.sh to measure the spread with.
    Sizes sizes;
    const char* seed = std::getenv("VELQUIN_POSE_TABLES_SEED");
    if (seed) sizes.seed = std::strtoull(seed, nullptr, 10);
    Tables tables(classifier, sizes);
    const auto figures = tables.run(GetParam().part, GetParam().family);
    ASSERT_FALSE(figures.empty());
    for (const auto& f : figures) {
        std::cout << describe(f) << "\n";
        if (seed) std::cout << "seeded: " << seeded_line(f) << "\n";
        EXPECT_TRUE(f.bound.has_value()) << "no seeded figure for the row: " << seeded_line(f);
        EXPECT_TRUE(f.within_bound()) << describe(f);
        // A share that must stay high and is held at 0 could not fail.
        if (f.judged && !f.at_most && f.bound) EXPECT_GT(*f.bound, 0.0) << describe(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, BodyModeTables, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.family == Family::tuning ? "tuning_" : "held_out_") +
                                    info.param.part;
                         });

}  // namespace
}  // namespace velquin::pose_tables
