/*
 * Checks InferenceModel against a plain reference interpreter, against itself with fewer outputs
 * or other thread counts, and on files it must refuse. The tests that compute share one path:
 * build a ThreadPool, build the model on it, fill `input()`, call `run()` and read `output(i)`.
 * The pool is declared before the model, so it is destroyed after it. Tests that need model files
 * name them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/errors.hpp"
#include "reference_interpreter.hpp"
#include "test_paths.hpp"
#include "vision/inference.hpp"

namespace velquin {
namespace {

class EveryModel : public ::testing::TestWithParam<const char*> {};

// The engine's outputs against the plain interpreter, on a patterned input, for every
// operator the model has: a fault in reading weights or in mapping an operator shows here.
TEST_P(EveryModel, MatchesTheReferenceInterpreter) {
    const std::string name = std::string(GetParam()) + ".tflite";
    VELQUIN_SKIP_WITHOUT(testing::models_dir(), {name});
    const auto file = testing::models_dir() / name;
    ThreadPool pool(1);
    InferenceModel model(file, pool);
    std::vector<float> input(model.input_info().size());
    // The product of two waves of different periods lies between -1 and 1, so the inputs stay
    // within 0 to 1, starting at 0.5 for i = 0.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5F + 0.5F * std::sin(static_cast<float>(i) * 0.013F) * std::cos(static_cast<float>(i) * 0.0007F);
    std::copy(input.begin(), input.end(), model.input());
    model.run();
    const auto expected = testing::reference_run(file, input);
    for (std::size_t o = 0; o < expected.size(); ++o) {
        // This has to be an ASSERT: the loops below use one index for both arrays, so unequal
        // sizes would read past an end.
        ASSERT_EQ(model.output_info(o).size(), expected[o].size()) << model.output_info(o).name;
        float scale = 0.0F;
        for (float v : expected[o]) scale = std::max(scale, std::abs(v));
        std::size_t worst = 0;
        float worst_diff = 0.0F;
        for (std::size_t i = 0; i < expected[o].size(); ++i) {
            const float d = std::abs(model.output(o)[i] - expected[o][i]);
            if (d > worst_diff) worst_diff = d, worst = i;
        }
        // The tolerance is relative to the largest expected value but never below 1e-3: a peak of
        // 200 allows 0.2, and a peak of 0.01 still allows 0.001.
        EXPECT_LE(worst_diff, 1e-3F * std::max(scale, 1.0F))
            << model.output_info(o).name << "[" << worst << "] of " << name << ": " << model.output(o)[worst]
            << " vs " << expected[o][worst];
    }
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel,
                         ::testing::Values("palm_detection_lite", "palm_detection_full", "hand_landmark_lite",
                                           "hand_landmark_full", "pose_detection", "pose_landmark_lite",
                                           "pose_landmark_full", "pose_landmark_heavy"));

TEST(InferenceModel, LeavesOutWhatTheAskedOutputsDoNotNeed) {
    VELQUIN_SKIP_WITHOUT(testing::models_dir(), {"hand_landmark_lite.tflite"});
    ThreadPool pool(1);
    InferenceModel all(testing::models_dir() / "hand_landmark_lite.tflite", pool);
    // The list selects outputs and also sets their order: output 0 of `some` is output 2 of `all`,
    // and output 1 of `some` is output 0 of `all`. The comparisons below cross the indices
    // accordingly.
    InferenceModel some(testing::models_dir() / "hand_landmark_lite.tflite", pool, {2, 0});
    for (InferenceModel* m : {&all, &some}) {
        std::fill(m->input(), m->input() + m->input_info().size(), 0.25F);
        m->run();
    }
    EXPECT_EQ(some.output_info(0).name, all.output_info(2).name);
    EXPECT_FLOAT_EQ(some.output(0)[0], all.output(2)[0]);
    for (int i = 0; i < 63; ++i) EXPECT_FLOAT_EQ(some.output(1)[i], all.output(0)[i]);
}

TEST(InferenceModel, SeveralThreadsGiveTheSameResults) {
    VELQUIN_SKIP_WITHOUT(testing::models_dir(), {"palm_detection_lite.tflite"});
    ThreadPool one(1);
    ThreadPool three(3);
    EXPECT_EQ(three.threads(), 3);
    InferenceModel a(testing::models_dir() / "palm_detection_lite.tflite", one);
    InferenceModel b(testing::models_dir() / "palm_detection_lite.tflite", three);
    for (InferenceModel* m : {&a, &b}) {
        // Gives a repeating ramp from 0 to 96/97, so neighbouring inputs differ and the values
        // stay below 1; i = 98 gives 1/97.
        for (std::size_t i = 0; i < m->input_info().size(); ++i) m->input()[i] = static_cast<float>(i % 97) / 97.0F;
        m->run();
    }
    // Compared with a tolerance, not to the bit as in the resize test. It stops at the first
    // mismatch, so a bad run does not print a failure for every element.
    for (std::size_t i = 0; i < a.output_info(1).size(); ++i) ASSERT_NEAR(a.output(1)[i], b.output(1)[i], 1e-3F) << i;
}

// A model whose pool is resized computes what it did before, to the bit, the work of each step
// split anew for the threads there are.
TEST(InferenceModel, ResizingItsPoolKeepsTheResults) {
    VELQUIN_SKIP_WITHOUT(testing::models_dir(), {"hand_landmark_full.tflite"});
    ThreadPool pool(1);
    InferenceModel model(testing::models_dir() / "hand_landmark_full.tflite", pool, {0, 2});
    for (std::size_t i = 0; i < model.input_info().size(); ++i) model.input()[i] = static_cast<float>(i % 89) / 89.0F;
    model.run();
    // A copy is needed because later runs write into the same output buffer.
    const std::vector<float> before(model.output(0), model.output(0) + model.output_info(0).size());
    // The model was built with outputs {0, 2}, so index 1 here is the file's output 2.
    const float handedness = model.output(1)[0];
    // Starting from 1 thread, the sizes grow, shrink back to the start and grow past the earlier
    // maximum.
    for (int threads : {3, 1, 4}) {
        pool.resize(threads);
        // The model has to be told after the pool is resized and before its next run, so that it
        // can split its steps for the new thread count.
        model.pool_resized();
        EXPECT_EQ(model.threads(), threads);
        float* out = const_cast<float*>(model.output(0));  // cleared, so only a run can refill it
        std::fill(out, out + model.output_info(0).size(), 0.0F);
        model.run();
        EXPECT_EQ(std::vector<float>(model.output(0), model.output(0) + model.output_info(0).size()), before)
            << "on " << threads << " threads";
        EXPECT_EQ(model.output(1)[0], handedness);
    }
}

TEST(InferenceModel, BadFilesGiveClearErrors) {
    ThreadPool pool(1);
    const std::filesystem::path absent = "/nonexistent/hand_landmark_full.tflite";
    try {
        InferenceModel m(absent, pool);
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(e.parts().back(), absent.string());
    }
    const auto junk = std::filesystem::temp_directory_path() / "velquin_not_a_model.tflite";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the model opens it.
    std::ofstream(junk) << "this is not a model file at all";
    EXPECT_THROW(InferenceModel(junk, pool), ValueError);
    std::filesystem::remove(junk);
    EXPECT_THROW(ThreadPool(-1), ValueError);
}

}  // namespace
}  // namespace velquin
