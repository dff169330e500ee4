#pragma once
// Runs one TFLite model on the CPU through an XNNPACK runtime. Inputs and outputs are float32
// buffers owned here and bound once, so a run allocates nothing.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vision/thread_pool.hpp"

namespace velquin {

struct TensorInfo {
    std::string name;
    std::vector<std::size_t> shape;
    std::size_t size() const;
};

class InferenceModel {
public:
    // `outputs`: positions in the model's output list to compute (empty = all); operators that
    // feed none of them are left out. The model runs on `pool`, which must outlive it. `inner_tensors`: tensor indices of the model to read after
    // a run besides the outputs (for checks of the loader).
    InferenceModel(const std::filesystem::path& file, const ThreadPool& pool, std::vector<int> outputs = {},
                   std::vector<int> inner_tensors = {});
    ~InferenceModel();
    InferenceModel(const InferenceModel&) = delete;
    InferenceModel& operator=(const InferenceModel&) = delete;

    float* input(std::size_t i = 0);
    const TensorInfo& input_info(std::size_t i = 0) const;
    // i-th of the requested outputs, in the order they were asked for.
    const float* output(std::size_t i) const;
    const TensorInfo& output_info(std::size_t i) const;
    const float* inner_tensor(std::size_t i) const;
    const TensorInfo& inner_tensor_info(std::size_t i) const;

    void run();
    const std::filesystem::path& file() const;

    // After its pool was resized: the work of each operator is split anew for the pool's count.
    void pool_resized();
    // Threads of the pool it runs on.
    int threads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquin
