#pragma once
// A slow, plain interpreter of the operators the landmark models use, written apart from the
// engine's loader, so that the engine's results can be checked against it.
#include <filesystem>
#include <vector>

namespace velquin::testing {

// Runs the model at `file` on one float input; returns every output of the model, flattened.
std::vector<std::vector<float>> reference_run(const std::filesystem::path& file, const std::vector<float>& input);

}  // namespace velquin::testing
