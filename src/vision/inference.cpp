/*
 * Loads a TFLite model file and runs the part of its graph that the asked outputs depend on
 * through XNNPACK, in float32. Construction goes one way: the file is read and verified, stored
 * constants are widened or made dense, the operators are picked by walking back from the outputs,
 * buffers are laid out, and each picked operator is redefined in an XNNPACK subgraph that becomes
 * a runtime. Only then are the file's bytes dropped, so the steps that read the graph must all
 * come before. Afterwards a caller fills the input buffers, runs, and reads the output buffers,
 * which stay at fixed addresses for the model's life.
 */
#include "vision/inference.hpp"

#include <fp16.h>
#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "core/errors.hpp"
#include "vision/tflite_model_generated.h"

namespace velquin {

namespace {

// Operator codes of the format that the models use.
enum Op : int {
    kAdd = 0,
    kConcatenation = 2,
    kConv2d = 3,
    kDepthwiseConv2d = 4,
    kDepthToSpace = 5,
    kDequantize = 6,
    kFullyConnected = 9,
    kLogistic = 14,
    kMaxPool2d = 17,
    kReshape = 22,
    kResizeBilinear = 23,
    kPad = 34,
    kMean = 40,
    kPrelu = 54,
    kDensify = 124,
};

// `what` completes the phrase "could not ...", so callers pass a bare verb phrase such as "run the
// model". The message is put together only on failure, which keeps the check cheap on each run.
void check(xnn_status status, const std::filesystem::path& file, const char* what) {
    if (status != xnn_status_success)
        throw RuntimeError{"inference engine could not " + std::string(what) + " for " + file.string() + " (status " +
                           std::to_string(static_cast<int>(status)) + ")"};
}

// The status is static beside the flag, so a start that failed is not tried again but makes each
// later model throw too, instead of only the first one.
void initialize_engine() {
    static std::once_flag once;
    static xnn_status status = xnn_status_success;
    std::call_once(once, [] { status = xnn_initialize(nullptr); });
    if (status != xnn_status_success) throw RuntimeError{"inference engine could not start on this processor"};
}

// Width in bytes, by which densify steps through the packed values and the dense result alike.
std::size_t element_size(tfl::TensorType type) {
    switch (type) {
        case tfl::TensorType_FLOAT32:
        case tfl::TensorType_INT32: return 4;
        case tfl::TensorType_FLOAT16: return 2;
        case tfl::TensorType_INT64: return 8;
        default: return 1;
    }
}

// Reads entry k of a segment or index list, which the format stores in one of three integer widths
// behind an untyped pointer. The tag and the pointer must come from the same field pair, because
// the cast rests on the tag alone.
std::size_t index_at(tfl::SparseIndexVector type, const void* vec, std::size_t k) {
    switch (type) {
        case tfl::SparseIndexVector_Int32Vector:
            return static_cast<std::size_t>(static_cast<const tfl::Int32Vector*>(vec)->values()->Get(k));
        case tfl::SparseIndexVector_Uint16Vector: return static_cast<const tfl::Uint16Vector*>(vec)->values()->Get(k);
        case tfl::SparseIndexVector_Uint8Vector: return static_cast<const tfl::Uint8Vector*>(vec)->values()->Get(k);
        default: throw ValueError{"sparse tensor without index vector"};
    }
}

}  // namespace

// Product of the dimensions, in elements and not bytes: {1, 21, 3} gives 63. An empty shape gives
// 1, which is right for a scalar.
std::size_t TensorInfo::size() const {
    std::size_t n = 1;
    for (auto d : shape) n *= d;
    return n;
}

// Holds the model while it is built and while it runs. Raw pointers in it lead into `bytes`,
// `folded`, `io_storage` or `activations`, so each of those may be freed or resized only once
// nothing points into it any more.
struct InferenceModel::Impl {
    // One entry per tensor of the graph. Null `data` means the tensor is not a constant but is
    // computed, or fed in, as the model runs; the planning in build turns on this test. The
    // pointer does not own its bytes.
    struct Constant {
        tfl::TensorType type = tfl::TensorType_FLOAT32;
        const std::uint8_t* data = nullptr;
        bool sparse = false;
    };

    std::filesystem::path file;
    // The whole file. `graph`, `codes` and constants that were not folded point straight into it,
    // so it must stay unchanged until build lets it go.
    std::vector<std::uint8_t> bytes;
    const tfl::SubGraph* graph = nullptr;
    const flatbuffers::Vector<flatbuffers::Offset<tfl::OperatorCode>>* codes = nullptr;
    std::vector<Constant> constants;
    // Constants with storage of their own. Growing the outer vector moves the inner ones without
    // moving their heap blocks, so pointers taken from data() stay good after later additions.
    std::vector<std::vector<std::uint8_t>> folded;
    // XNNPACK value id by tensor index, XNN_INVALID_VALUE_ID until the tensor is first used.
    std::vector<std::uint32_t> value_ids;
    // Tensors bound to a buffer of ours, with their position in `externals`. Inputs hold the
    // lowest ids, and value() tells inputs from outputs by that.
    std::map<int, std::uint32_t> external_ids;
    std::vector<std::vector<float>> io_storage;
    // One block shared by the values passed between operators. The runtime is given addresses
    // inside it, so it must not be resized after place_activations.
    std::vector<float> activations;
    // Kept after building because set_up hands the same list to the runtime again when the pool's
    // size changes.
    std::vector<xnn_external_value> externals;
    std::vector<TensorInfo> in_info, out_info, inner_info;
    std::vector<float*> in_ptr, out_ptr, inner_ptr;
    xnn_subgraph_t subgraph = nullptr;
    xnn_runtime_t runtime = nullptr;
    // Not owned: the pool must outlive the model.
    const ThreadPool* pool = nullptr;
    // Constants that some operator reads as it runs; the others are in the operators' own packed
    // weights once the runtime is made.
    std::set<int> read_by_runtime;
    // Raised by weights() around its call of value(), to keep that use out of `read_by_runtime`.
    bool packing = false;
    // What each tensor's value was given as its data.
    std::vector<const float*> given;

    // After a complete build the subgraph is already gone and null. It is deleted here when
    // building threw between creating the graph and finishing the runtime.
    ~Impl() {
        if (runtime != nullptr) xnn_delete_runtime(runtime);
        if (subgraph != nullptr) xnn_delete_subgraph(subgraph);
    }

    // Usable only until build ends, since `graph` is null from then on; dims and info depend on it
    // too. An omitted optional input has index -1 and must not get here.
    const tfl::Tensor& tensor(int t) const { return *graph->tensors()->Get(static_cast<flatbuffers::uoffset_t>(t)); }

    std::vector<std::size_t> dims(int t) const {
        std::vector<std::size_t> d;
        if (const auto* shape = tensor(t).shape())
            for (int v : *shape) d.push_back(static_cast<std::size_t>(v));
        return d;
    }

    TensorInfo info(int t) const {
        const auto* name = tensor(t).name();
        return TensorInfo{name != nullptr ? name->str() : std::string{}, dims(t)};
    }

    // The format holds the code in two fields. Older files fill only the deprecated one and leave
    // the other at its default 0, so a convolution reads as max(0, 3) = 3; codes too large for the
    // deprecated byte are whole only in the newer field. The larger of the two is therefore the
    // real code.
    int opcode(const tfl::Operator& op) const {
        const auto* code = codes->Get(op.opcode_index());
        return std::max<int>(code->builtin_code(), code->deprecated_builtin_code());
    }

    // Being noreturn, it lets callers use a pointer or a size right after the test that led here,
    // with no else branch.
    [[noreturn]] void unsupported(const std::string& what) const {
        throw RuntimeError{"model " + file.string() + " uses " + what + ", which the inference engine does not run"};
    }

    void load() {
        std::ifstream in(file, std::ios::binary);
        if (!std::filesystem::is_regular_file(file) || !in) throw FileNotFoundError{"model file not found:", file.string()};
        // Read whole into memory because a flatbuffer is used in place, with no parsing step that
        // would copy its parts out.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        flatbuffers::Verifier verifier(bytes.data(), bytes.size());
        // The verifier has to come first in this condition: GetModel merely casts the bytes, and
        // its accessors follow offsets that would be unchecked without it.
        if (!tfl::VerifyModelBuffer(verifier) || tfl::GetModel(bytes.data())->subgraphs() == nullptr ||
            tfl::GetModel(bytes.data())->subgraphs()->size() == 0)
            throw ValueError{"not a TFLite model:", file.string()};
        const auto* model = tfl::GetModel(bytes.data());
        // Only the first subgraph is run.
        graph = model->subgraphs()->Get(0);
        codes = model->operator_codes();
        if (graph->tensors() == nullptr || graph->operators() == nullptr || codes == nullptr)
            throw ValueError{"not a TFLite model:", file.string()};
        constants.resize(graph->tensors()->size());
        for (flatbuffers::uoffset_t t = 0; t < graph->tensors()->size(); ++t) {
            const auto* tensor = graph->tensors()->Get(t);
            // Buffer 0 is the format's empty buffer, meaning "no stored data", so such a tensor
            // keeps its null entry and counts as computed.
            if (tensor->buffer() == 0 || model->buffers() == nullptr || tensor->buffer() >= model->buffers()->size())
                continue;
            const auto* data = model->buffers()->Get(tensor->buffer())->data();
            // An empty buffer says the same as buffer 0: the value arises at run time.
            if (data == nullptr || data->size() == 0) continue;
            constants[t] = {tensor->type(), data->data(), tensor->sparsity() != nullptr};
        }
    }

    // Weights stored as float16 or sparse become plain float32 constants once, here.
    void fold_constants() {
        // Goes in file order, which is execution order, so chains fold in one pass: a densify
        // writes its dense float16 result into `constants`, and the dequantize after it finds that
        // as its source.
        for (const auto* op : *graph->operators()) {
            const int code = opcode(*op);
            if (code != kDequantize && code != kDensify) continue;
            const int in = op->inputs()->Get(0);
            const int out = op->outputs()->Get(0);
            const Constant src = constants[static_cast<std::size_t>(in)];
            // The operator works on a computed value and cannot be folded. If an asked output
            // needs it, define refuses it later.
            if (src.data == nullptr) continue;
            std::size_t count = 1;
            for (auto d : dims(in)) count *= d;
            std::vector<std::uint8_t> result;
            tfl::TensorType type = src.type;
            // Making the tensor dense keeps its element type, so a sparse float16 source of a
            // dequantize passes through here and is then widened below.
            if (src.sparse) {
                result = densify(in, src.data, count);
            } else if (code == kDequantize && src.type == tfl::TensorType_FLOAT16) {
                result.assign(src.data, src.data + 2 * count);
            } else {
                unsupported("a constant of type " + std::to_string(static_cast<int>(src.type)));
            }
            // Widening doubles the bytes, from 2 to 4 per element. The half 0x3C00, for example,
            // becomes 1.0F.
            if (code == kDequantize && type == tfl::TensorType_FLOAT16) {
                std::vector<std::uint8_t> wide(count * sizeof(float));
                auto* dst = reinterpret_cast<float*>(wide.data());
                for (std::size_t i = 0; i < count; ++i) {
                    std::uint16_t h;
                    // Copied out because the bytes are a plain byte array, which may not be read
                    // as 16-bit values through a cast pointer.
                    std::memcpy(&h, result.data() + 2 * i, 2);
                    dst[i] = fp16_ieee_to_fp32_value(h);
                }
                result = std::move(wide);
                type = tfl::TensorType_FLOAT32;
            }
            // The pointer is taken after the move into `folded`, which owns the bytes from here
            // on. Marking the result as not sparse lets constant_f32 accept it.
            folded.push_back(std::move(result));
            constants[static_cast<std::size_t>(out)] = {type, folded.back().data(), false};
        }
    }

    // Expands a sparse tensor into row-major order. The format stores it as a tree with one level
    // per entry of the traversal order, and the nonzero values lie in the order in which a
    // depth-first walk meets the leaves. Elements without a stored value stay zero.
    std::vector<std::uint8_t> densify(int t, const std::uint8_t* values, std::size_t count) const {
        const auto& tensor = this->tensor(t);
        const auto* sparsity = tensor.sparsity();
        const std::size_t elem = element_size(tensor.type());
        const auto shape = dims(t);
        const std::size_t rank = shape.size();
        const auto* order = sparsity->traversal_order();
        const auto* meta = sparsity->dim_metadata();
        if (order == nullptr || meta == nullptr || meta->size() != order->size())
            throw ValueError{"malformed sparse tensor in", file.string()};
        const std::size_t levels = order->size();
        std::vector<std::size_t> block_dim(levels, 0);  // original dim blocked by a block level
        // Levels numbered from `rank` up are the positions inside a block, and the block map names
        // the original dimension that each of them subdivides.
        if (const auto* map = sparsity->block_map())
            for (flatbuffers::uoffset_t k = 0; k < map->size(); ++k)
                block_dim[rank + k] = static_cast<std::size_t>(map->Get(k));
        std::vector<std::size_t> strides(rank, 1);
        // Row-major steps, filled from the last dimension back: shape {2, 3, 4} gives strides {12,
        // 4, 1}.
        for (std::size_t d = rank; d-- > 1;) strides[d - 1] = strides[d] * shape[d];

        std::vector<std::uint8_t> dense(count * elem, 0);
        std::vector<std::size_t> coord(levels, 0);
        std::size_t next_value = 0;
        // `parent` is the position reached in the level above, which selects the slice of this
        // level to walk. `coord` is shared by the whole recursion, each level overwriting its own
        // slot before going down.
        std::function<void(std::size_t, std::size_t)> visit = [&](std::size_t level, std::size_t parent) {
            if (level == levels) {
                std::size_t flat = 0;
                for (std::size_t d = 0; d < rank; ++d) {
                    std::size_t c = coord[d];
                    // With blocks, the coordinate found so far counts blocks and must be scaled by
                    // the block's size before the inside position is added: block 2 of size 4,
                    // inside position 3, gives 2 * 4 + 3 = 11. The size is held at the level's
                    // place in the traversal order, hence the search.
                    for (std::size_t b = rank; b < levels; ++b)
                        if (block_dim[b] == d)
                            c = c * static_cast<std::size_t>(meta->Get(static_cast<flatbuffers::uoffset_t>(
                                                              std::find(order->begin(), order->end(), b) - order->begin()))
                                                              ->dense_size()) +
                                coord[b];
                    flat += c * strides[d];
                }
                // Tested before the copy, so a coordinate beyond the tensor raises an error
                // instead of writing outside `dense`.
                if (flat >= count) throw ValueError{"malformed sparse tensor in", file.string()};
                std::memcpy(dense.data() + flat * elem, values + next_value * elem, elem);
                // Leaves are met in storage order, so a running count is enough to find the next
                // value.
                ++next_value;
                return;
            }
            const auto* m = meta->Get(static_cast<flatbuffers::uoffset_t>(level));
            const auto dim = static_cast<std::size_t>(order->Get(static_cast<flatbuffers::uoffset_t>(level)));
            if (m->format() == tfl::DimensionType_DENSE) {
                const auto size = static_cast<std::size_t>(m->dense_size());
                for (std::size_t i = 0; i < size; ++i) {
                    coord[dim] = i;
                    // A dense level stores no indices, so its positions are computed: parent 2
                    // with size 4 and i = 1 is position 9 for the level below.
                    visit(level + 1, parent * size + i);
                }
            } else {
                // A compressed level keeps the children of `parent` between two neighbouring
                // segment entries. With segments {0, 2, 3} and indices {0, 3, 1}, parent 0 has
                // children at coordinates 0 and 3, and parent 1 has one at coordinate 1.
                const std::size_t begin = index_at(m->array_segments_type(), m->array_segments(), parent);
                const std::size_t end = index_at(m->array_segments_type(), m->array_segments(), parent + 1);
                for (std::size_t k = begin; k < end; ++k) {
                    coord[dim] = index_at(m->array_indices_type(), m->array_indices(), k);
                    visit(level + 1, k);
                }
            }
        };
        visit(0, 0);
        return dense;
    }

    // Null has two meanings here, a computed tensor or a constant of another kind; value() tells
    // them apart by looking at `constants` itself.
    const float* constant_f32(int t) const {
        const auto& c = constants[static_cast<std::size_t>(t)];
        if (c.data == nullptr || c.sparse || c.type != tfl::TensorType_FLOAT32) return nullptr;
        return reinterpret_cast<const float*>(c.data);
    }

    // For operands that fix the graph's geometry, such as paddings and sizes. They are needed
    // while the operator is being defined, so a computed one is refused.
    const std::int32_t* constant_i32(int t) const {
        const auto& c = constants[static_cast<std::size_t>(t)];
        if (c.data == nullptr || c.type != tfl::TensorType_INT32) unsupported("a non-constant shape or size operand");
        return reinterpret_cast<const std::int32_t*>(c.data);
    }

    // A constant an operator packs into weights of its own when the runtime is made: the runtime
    // never reads it after that.
    std::uint32_t weights(int t, const std::vector<std::size_t>* shape = nullptr) {
        packing = true;
        const std::uint32_t id = value(t, shape);
        packing = false;
        return id;
    }

    // Gives the XNNPACK id of a tensor, defining it on first use, so operators may name their
    // operands in whatever order their arguments are evaluated. `shape` replaces the model's own
    // shape but counts only on that first call; later calls get the existing id.
    std::uint32_t value(int t, const std::vector<std::size_t>* shape = nullptr) {
        // Stands before the early return on purpose: a tensor first defined as packed weights and
        // later read by, say, an addition must still be recorded, or make_runtime would free data
        // the runtime reads.
        if (!packing && constants[static_cast<std::size_t>(t)].data != nullptr) read_by_runtime.insert(t);
        // A reference, because the define call below writes the new id straight into the table.
        auto& id = value_ids[static_cast<std::size_t>(t)];
        if (id != XNN_INVALID_VALUE_ID) return id;
        const auto d = shape != nullptr ? *shape : dims(t);
        const float* data = constant_f32(t);
        // Data exists but is not dense float32. Without this test the tensor would be defined as a
        // computed value that nothing produces.
        if (data == nullptr && constants[static_cast<std::size_t>(t)].data != nullptr)
            unsupported("a constant that is neither float32 nor float16");
        if (data != nullptr && reinterpret_cast<const std::uint8_t*>(data) >= bytes.data() &&
            reinterpret_cast<const std::uint8_t*>(data) < bytes.data() + bytes.size()) {
            // The file's bytes go once the model is built; weights the runtime reads stay.
            std::size_t n = 1;
            for (auto v : dims(t)) n *= v;
            const auto* from = reinterpret_cast<const std::uint8_t*>(data);
            // The entry in `constants` still points into the file; the copy's address goes into
            // `given`, and it is by that address that make_runtime decides whether the copy stays.
            folded.emplace_back(from, from + n * sizeof(float));
            data = reinterpret_cast<const float*>(folded.back().data());
        }
        std::uint32_t external = XNN_INVALID_VALUE_ID;
        std::uint32_t flags = 0;
        if (auto it = external_ids.find(t); it != external_ids.end()) {
            external = it->second;
            // With one input, id 0 is the input and ids from 1 up are outputs. Values placed in
            // `activations` count as external outputs too, although other operators read them.
            flags = it->second < in_ptr.size() ? XNN_VALUE_FLAG_EXTERNAL_INPUT : XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
        }
        check(xnn_define_tensor_value(subgraph, xnn_datatype_fp32, d.size(), d.data(), data, external, flags, &id),
              file, "define a tensor");
        given[static_cast<std::size_t>(t)] = data;
        return id;
    }

    // Activations fused into an operator become bounds on its result: RELU6 turns 7.5 into 6 and
    // -1 into 0. Infinite bounds leave the result as it is.
    static std::pair<float, float> clamp(tfl::ActivationFunctionType act) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        switch (act) {
            case tfl::ActivationFunctionType_NONE: return {-inf, inf};
            case tfl::ActivationFunctionType_RELU: return {0.0F, inf};
            case tfl::ActivationFunctionType_RELU6: return {0.0F, 6.0F};
            case tfl::ActivationFunctionType_RELU_N1_TO_1: return {-1.0F, 1.0F};
            default: throw RuntimeError{"unsupported fused activation", std::to_string(static_cast<int>(act))};
        }
    }

    // Adds one operator of the plan to the subgraph. Constant filters, biases and slopes go
    // through weights(), since the engine packs its own copy; everything else goes through
    // value().
    void define(const tfl::Operator& op) {
        const int code = opcode(op);
        const auto in = [&](flatbuffers::uoffset_t i) { return op.inputs()->Get(i); };
        const int out = op.outputs()->Get(0);
        // An optional operand is missing either because the list is short or because its index is
        // -1. Both become the invalid id, which tells XNNPACK that there is no bias.
        auto optional_weights = [&](flatbuffers::uoffset_t i) {
            return op.inputs()->size() > i && in(i) >= 0 ? weights(in(i)) : XNN_INVALID_VALUE_ID;
        };
        xnn_status s = xnn_status_success;
        switch (code) {
            case kAdd: {
                const auto* o = op.builtin_options_as_AddOptions();
                auto [lo, hi] = clamp(o != nullptr ? o->fused_activation_function() : tfl::ActivationFunctionType_NONE);
                s = xnn_define_add2(subgraph, lo, hi, value(in(0)), value(in(1)), value(out), 0);
                break;
            }
            case kConv2d: {
                const auto* o = op.builtin_options_as_Conv2DOptions();
                if (o == nullptr) unsupported("a convolution without options");
                const auto f = dims(in(1));  // [out, kh, kw, in]
                const auto x = dims(in(0));
                auto [lo, hi] = clamp(o->fused_activation_function());
                // Grouping is not stored but follows from the channel counts. With 32 input
                // channels and a filter that takes 8, there are 4 groups, and 64 filters make 16
                // output channels per group.
                const std::size_t groups = x[3] / f[3];
                // The four explicit paddings are zero in both cases: for SAME the flag makes the
                // engine work them out from the input size, and without it there are none.
                s = xnn_define_convolution_2d(
                    subgraph, 0, 0, 0, 0, static_cast<std::uint32_t>(f[1]), static_cast<std::uint32_t>(f[2]),
                    static_cast<std::uint32_t>(o->stride_h()), static_cast<std::uint32_t>(o->stride_w()),
                    static_cast<std::uint32_t>(o->dilation_h_factor()), static_cast<std::uint32_t>(o->dilation_w_factor()),
                    static_cast<std::uint32_t>(groups), f[3], f[0] / groups, lo, hi, value(in(0)), weights(in(1)),
                    optional_weights(2), value(out),
                    o->padding() == tfl::Padding_SAME ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0);
                break;
            }
            case kDepthwiseConv2d: {
                const auto* o = op.builtin_options_as_DepthwiseConv2DOptions();
                if (o == nullptr) unsupported("a depthwise convolution without options");
                const auto f = dims(in(1));  // [1, kh, kw, channels * multiplier]
                const auto x = dims(in(0));
                auto [lo, hi] = clamp(o->fused_activation_function());
                // The last filter dimension counts all output channels, so 64 over 32 input
                // channels is a depth multiplier of 2.
                s = xnn_define_depthwise_convolution_2d(
                    subgraph, 0, 0, 0, 0, static_cast<std::uint32_t>(f[1]), static_cast<std::uint32_t>(f[2]),
                    static_cast<std::uint32_t>(o->stride_h()), static_cast<std::uint32_t>(o->stride_w()),
                    static_cast<std::uint32_t>(o->dilation_h_factor()), static_cast<std::uint32_t>(o->dilation_w_factor()),
                    static_cast<std::uint32_t>(f[3] / x[3]), x[3], lo, hi, value(in(0)), weights(in(1)),
                    optional_weights(2), value(out),
                    o->padding() == tfl::Padding_SAME ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0);
                break;
            }
            case kDepthToSpace: {
                const auto* o = op.builtin_options_as_DepthToSpaceOptions();
                if (o == nullptr) unsupported("depth-to-space without options");
                s = xnn_define_depth_to_space(subgraph, value(in(0)), value(out),
                                              static_cast<std::uint32_t>(o->block_size()), 0);
                break;
            }
            case kFullyConnected: {
                const auto* o = op.builtin_options_as_FullyConnectedOptions();
                auto [lo, hi] = clamp(o != nullptr ? o->fused_activation_function() : tfl::ActivationFunctionType_NONE);
                // Unless the model keeps the dimensions, the flag has the engine flatten the input
                // to two dimensions first, so {1, 1, 1, 128} is treated as {1, 128}.
                const bool keep = o != nullptr && o->keep_num_dims();
                s = xnn_define_fully_connected(subgraph, lo, hi, value(in(0)), weights(in(1)), optional_weights(2),
                                               value(out), keep ? 0 : XNN_FLAG_TENSORFLOW_RESHAPE_2D);
                break;
            }
            case kLogistic: s = xnn_define_sigmoid(subgraph, value(in(0)), value(out), 0); break;
            case kMaxPool2d: {
                const auto* o = op.builtin_options_as_Pool2DOptions();
                if (o == nullptr) unsupported("max pooling without options");
                auto [lo, hi] = clamp(o->fused_activation_function());
                s = xnn_define_max_pooling_2d(
                    subgraph, 0, 0, 0, 0, static_cast<std::uint32_t>(o->filter_height()),
                    static_cast<std::uint32_t>(o->filter_width()), static_cast<std::uint32_t>(o->stride_h()),
                    static_cast<std::uint32_t>(o->stride_w()), 1, 1, lo, hi, value(in(0)), value(out),
                    o->padding() == tfl::Padding_SAME ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0);
                break;
            }
            case kMean: {
                const auto x = dims(in(0));
                const auto axes = dims(in(1));
                const std::int32_t* a = constant_i32(in(1));
                // The count of axes is tested before the two entries are read, and either order of
                // the axes is accepted. Negative axis numbers are refused.
                const bool spatial = x.size() == 4 && axes.size() == 1 && axes[0] == 2 &&
                                     std::min(a[0], a[1]) == 1 && std::max(a[0], a[1]) == 2;
                if (!spatial) unsupported("a mean over other axes than height and width");
                // The engine's pooling yields four dimensions even where the model drops the
                // averaged ones. {1, 1, 1, 64} and {1, 64} hold the same 64 floats, so only the
                // declared shape differs and the buffer's size still fits.
                const std::vector<std::size_t> pooled{x[0], 1, 1, x[3]};
                constexpr float inf = std::numeric_limits<float>::infinity();
                s = xnn_define_global_average_pooling_2d(subgraph, -inf, inf, value(in(0)), value(out, &pooled), 0);
                break;
            }
            case kPad: {
                const auto x = dims(in(0));
                const std::int32_t* p = constant_i32(in(1));
                std::vector<std::size_t> pre(x.size()), post(x.size());
                for (std::size_t i = 0; i < x.size(); ++i) {
                    // The operand holds a before/after pair per dimension: {0,0, 0,1, 0,1, 0,0}
                    // gives pre {0,0,0,0} and post {0,1,1,0}, one extra row below and one extra
                    // column on the right.
                    pre[i] = static_cast<std::size_t>(p[2 * i]);
                    post[i] = static_cast<std::size_t>(p[2 * i + 1]);
                }
                s = xnn_define_static_constant_pad(subgraph, pre.data(), post.data(), 0.0F, value(in(0)), value(out), 0);
                break;
            }
            case kPrelu: {
                const auto x = dims(in(0));
                std::size_t n = 1;
                for (auto d : dims(in(1))) n *= d;
                if (n != x.back()) unsupported("a PReLU slope that is not one value per channel");
                // The model may store the slopes as {1, 1, C}; they are declared as the flat list
                // of C values, which is the same data.
                const std::vector<std::size_t> slope{n};
                s = xnn_define_prelu(subgraph, value(in(0)), weights(in(1), &slope), value(out), 0);
                break;
            }
            case kReshape: {
                // The target is the output tensor's recorded shape, so the operator's own shape
                // operand is not consulted.
                const auto shape = dims(out);
                s = xnn_define_static_reshape(subgraph, shape.size(), shape.data(), value(in(0)), value(out), 0);
                break;
            }
            case kResizeBilinear: {
                const auto* o = op.builtin_options_as_ResizeBilinearOptions();
                const std::int32_t* size = constant_i32(in(1));
                // The three sampling rules exclude one another. The old TensorFlow rule holds when
                // the model sets neither option, and half-pixel centres, being tested last, win
                // over aligned corners.
                std::uint32_t flags = XNN_FLAG_TENSORFLOW_LEGACY_MODE;
                if (o != nullptr && o->align_corners()) flags = XNN_FLAG_ALIGN_CORNERS;
                if (o != nullptr && o->half_pixel_centers()) flags = 0;
                s = xnn_define_static_resize_bilinear_2d(subgraph, static_cast<std::size_t>(size[0]),
                                                         static_cast<std::size_t>(size[1]), value(in(0)), value(out),
                                                         flags);
                break;
            }
            default: unsupported("operator " + std::to_string(code));
        }
        check(s, file, ("define operator " + std::to_string(code)).c_str());
    }

    // Once made, the runtime holds what it needs of the graph: the graph goes, and with it every
    // constant the runtime does not read, which would hold the weights twice over.
    void make_runtime(const ThreadPool& pool) {
        // Idle workers sleep between runs, so two trackers with pools of their own do not starve each other.
        check(xnn_create_runtime_v2(subgraph, pool.get(), XNN_FLAG_YIELD_WORKERS, &runtime), file, "prepare the model");
        this->pool = &pool;
        // Binds the buffers while the subgraph still exists; if this throws, the destructor frees
        // both the runtime and the subgraph.
        set_up();
        xnn_delete_subgraph(subgraph);
        subgraph = nullptr;
        std::set<const std::uint8_t*> read;
        // Goes by address and not by tensor, since `folded` does not know which tensor an entry
        // belongs to.
        for (int t : read_by_runtime) read.insert(reinterpret_cast<const std::uint8_t*>(given[static_cast<std::size_t>(t)]));
        // Entries are emptied in place. Swapping with a new vector gives the memory back, where
        // clear() would keep the capacity.
        for (auto& f : folded)
            if (read.count(f.data()) == 0) std::vector<std::uint8_t>().swap(f);
        // These entries may now point at freed memory, so they go as well.
        constants.clear();
        read_by_runtime.clear();
        given.clear();
    }

    // Binds the buffers; the work of each operator is split for the pool's count of threads now.
    void set_up() { check(xnn_setup_runtime(runtime, externals.size(), externals.data()), file, "bind the buffers"); }

    // Every value the operators hand on lives in one block of our own, placed by when it is first
    // made and last read, so values that are never live at once share memory: the engine's own
    // placing of this version takes several times as much. A padding's output stays the
    // engine's, which folds the padding into the convolution after it.
    void place_activations(const std::vector<const tfl::Operator*>& plan, std::vector<std::pair<int, float*>>& bound) {
        // `first` and `last` are positions in the plan, both inclusive; `offset` and `floats`
        // count floats within the shared block.
        struct Value {
            int tensor;
            std::size_t floats;
            std::size_t first, last;
            std::size_t offset = 0;
        };
        std::map<int, std::size_t> index;
        std::vector<Value> values;
        std::set<int> taken;
        // Inputs, outputs and inner tensors already have buffers of their own and get no room in
        // the block.
        for (const auto& b : bound) taken.insert(b.first);
        // What a padding reads is read by whatever reads its output, once the engine folds it in.
        std::map<int, int> padded;
        for (std::size_t k = 0; k < plan.size(); ++k) {
            for (int x : *plan[k]->inputs()) {
                // Follows a chain of paddings back to the real value. If tensor 7 is tensor 5
                // padded, an operator reading 7 prolongs the life of 5; otherwise the memory of 5
                // could be reused while the convolution still reads it.
                for (auto p = padded.find(x); p != padded.end(); p = padded.find(x)) x = p->second;
                if (auto it = index.find(x); it != index.end()) values[it->second].last = k;
            }
            if (opcode(*plan[k]) == kPad) {
                padded[plan[k]->outputs()->Get(0)] = plan[k]->inputs()->Get(0);
                // With no entry made here, value() later defines the padded tensor without an
                // external id, which leaves its memory to the engine.
                continue;
            }
            for (int o : *plan[k]->outputs()) {
                if (o < 0 || taken.count(o) > 0 || index.count(o) > 0) continue;
                // Room for the engine's reads past the end, and each value on its own cache line.
                const std::size_t floats = (info(o).size() + XNN_EXTRA_BYTES / sizeof(float) + 15) / 16 * 16;
                index[o] = values.size();
                // `last` starts at the making step, so even a value that nobody reads holds its
                // room while its own operator writes it.
                values.push_back({o, floats, k, k});
            }
        }
        std::vector<Value*> by_size;
        // The pointers are taken only once `values` is complete, as further growth could move its
        // elements.
        for (auto& v : values) by_size.push_back(&v);
        // Largest first: big values settle low in the block, and smaller ones then fill the gaps
        // between them.
        std::sort(by_size.begin(), by_size.end(), [](const Value* a, const Value* b) { return a->floats > b->floats; });
        std::vector<const Value*> placed;
        std::size_t total = 0;
        for (Value* v : by_size) {
            std::vector<std::pair<std::size_t, std::size_t>> busy;
            // Lives that merely touch count as overlapping. A value last read at step 4 and one
            // made at step 4 must not share memory, because that operator reads the one while
            // writing the other.
            for (const Value* p : placed)
                if (p->last >= v->first && v->last >= p->first) busy.emplace_back(p->offset, p->offset + p->floats);
            std::sort(busy.begin(), busy.end());
            std::size_t offset = 0;
            // Takes the lowest gap that is wide enough. With 0..64 and 96..160 busy, a value of 32
            // floats goes to 64, while one of 48 does not fit before 96 and goes to 160.
            for (const auto& [lo, hi] : busy) {
                if (offset + v->floats <= lo) break;
                // The maximum matters because busy ranges can overlap each other when their own
                // values are never live together; a short range inside a long one must not pull
                // the offset back.
                offset = std::max(offset, hi);
            }
            v->offset = offset;
            total = std::max(total, offset + v->floats);
            placed.push_back(v);
        }
        // Sized once, before addresses are taken from it in the next step.
        activations.assign(total, 0.0F);
        for (const Value& v : values) bound.emplace_back(v.tensor, activations.data() + v.offset);
    }

    // Plans, binds and defines the graph. `outputs` holds positions in the model's output list,
    // while `inner` holds tensor indices of intermediate values to expose.
    void build(const ThreadPool& pool, std::vector<int> outputs, const std::vector<int>& inner) {
        const auto num_tensors = static_cast<int>(graph->tensors()->size());
        auto valid = [&](int t) {
            if (t < 0 || t >= num_tensors) throw IndexError{"tensor index out of range in", file.string()};
            return t;
        };
        // An empty list asks for every output of the model.
        if (outputs.empty())
            for (int i = 0; i < static_cast<int>(graph->outputs()->size()); ++i) outputs.push_back(i);

        // Outputs made by a concatenation along the outermost axis: each input writes straight
        // into its slice of the output buffer.
        std::map<int, const tfl::Operator*> producer;
        for (const auto* op : *graph->operators())
            for (int o : *op->outputs()) producer[o] = op;

        std::vector<bool> needed(static_cast<std::size_t>(num_tensors), false);
        std::vector<std::pair<int, std::vector<int>>> out_parts;  // output tensor -> tensors written
        for (int pos : outputs) {
            if (pos < 0 || pos >= static_cast<int>(graph->outputs()->size()))
                throw IndexError{"model " + file.string() + " has no output " + std::to_string(pos)};
            const int t = graph->outputs()->Get(static_cast<flatbuffers::uoffset_t>(pos));
            std::vector<int> parts{t};
            // The concatenation itself is never run: the tensors it joins take the output's place
            // as the things to compute.
            if (auto it = producer.find(t); it != producer.end() && opcode(*it->second) == kConcatenation) {
                const auto* o = it->second->builtin_options_as_ConcatenationOptions();
                const auto shape = dims(t);
                int axis = o != nullptr ? o->axis() : 0;
                if (axis < 0) axis += static_cast<int>(shape.size());
                // Leading dimensions of 1 do not matter. Joining {1, 12, 2} along axis 1 leaves
                // the parts contiguous, whereas along axis 2 `outer` is 12, the parts would
                // interleave, and slices could not hold them.
                std::size_t outer = 1;
                for (int d = 0; d < axis; ++d) outer *= shape[static_cast<std::size_t>(d)];
                if (outer != 1 || (o != nullptr && o->fused_activation_function() != tfl::ActivationFunctionType_NONE))
                    unsupported("a concatenation that is not along the outermost axis");
                parts.assign(it->second->inputs()->begin(), it->second->inputs()->end());
            }
            for (int p : parts) {
                // No operator would write a constant into its output buffer, so it would stay at
                // zero.
                if (constants[static_cast<std::size_t>(valid(p))].data != nullptr) unsupported("a constant output");
                needed[static_cast<std::size_t>(p)] = true;
            }
            out_parts.emplace_back(t, std::move(parts));
        }
        for (int t : inner) needed[static_cast<std::size_t>(valid(t))] = true;

        std::vector<const tfl::Operator*> plan;
        // Walking backwards meets the users of a value before its producer, so a single pass
        // settles what is needed, and operators that serve only unasked outputs drop out.
        for (auto i = graph->operators()->size(); i-- > 0;) {
            const auto* op = graph->operators()->Get(i);
            const int code = opcode(*op);
            if (code == kConcatenation) continue;
            bool use = false;
            for (int o : *op->outputs()) use = use || (o >= 0 && needed[static_cast<std::size_t>(valid(o))]);
            if (!use) continue;
            if (constants[static_cast<std::size_t>(op->outputs()->Get(0))].data != nullptr) continue;  // folded
            plan.push_back(op);
            // Omitted operands have index -1, and constants need no producer.
            for (int x : *op->inputs())
                if (x >= 0 && constants[static_cast<std::size_t>(valid(x))].data == nullptr)
                    needed[static_cast<std::size_t>(x)] = true;
        }
        // Gathered from the end, so it is turned round: place_activations measures lives along
        // this order and the operators are defined in it.
        std::reverse(plan.begin(), plan.end());

        // External values: the inputs, then the output slices, then the inner tensors asked for.
        auto storage = [&](std::size_t n) {
            // XNNPACK may read up to XNN_EXTRA_BYTES past the end of a buffer, so each one is
            // given that much more than its tensor needs.
            io_storage.emplace_back(n + XNN_EXTRA_BYTES / sizeof(float), 0.0F);
            return io_storage.back().data();
        };
        io_storage.reserve(graph->inputs()->size() + out_parts.size() + inner.size());
        std::vector<std::pair<int, float*>> bound;
        // Inputs must be bound first: value() takes ids below the count of inputs to be inputs.
        for (int t : *graph->inputs()) {
            in_info.push_back(info(valid(t)));
            in_ptr.push_back(storage(in_info.back().size()));
            bound.emplace_back(t, in_ptr.back());
        }
        for (auto& [t, parts] : out_parts) {
            out_info.push_back(info(t));
            float* base = storage(out_info.back().size());
            out_ptr.push_back(base);
            std::size_t offset = 0;
            for (int p : parts) {
                // Parts of shapes {1, 8, 2} and {1, 4, 2} start at floats 0 and 16 of the output,
                // and the final offset of 24 must equal the size of {1, 12, 2}.
                bound.emplace_back(p, base + offset);
                offset += info(p).size();
            }
            if (offset != out_info.back().size()) throw ValueError{"inconsistent output shapes in", file.string()};
        }
        for (int t : inner) {
            inner_info.push_back(info(t));
            inner_ptr.push_back(storage(inner_info.back().size()));
            bound.emplace_back(t, inner_ptr.back());
        }
        // Comes after the buffers above are bound, so that their tensors are left out of the
        // shared block and the ids of inputs stay lowest.
        place_activations(plan, bound);
        for (std::size_t i = 0; i < bound.size(); ++i) {
            // Fails when one tensor is asked for twice, for instance as an output and again as an
            // inner tensor, since a value can have only one buffer.
            if (!external_ids.emplace(bound[i].first, static_cast<std::uint32_t>(i)).second)
                unsupported("one tensor bound twice");
            externals.push_back({static_cast<std::uint32_t>(i), bound[i].second});
        }

        // Reserves ids 0 up to the number of bound buffers for external values, matching the ids
        // just handed out.
        check(xnn_create_subgraph(static_cast<std::uint32_t>(bound.size()), 0, &subgraph), file, "create a graph");
        value_ids.assign(static_cast<std::size_t>(num_tensors), XNN_INVALID_VALUE_ID);
        given.assign(static_cast<std::size_t>(num_tensors), nullptr);
        // An input that the plan never reads is still defined, because its buffer is in the list
        // that set_up binds.
        for (int t : *graph->inputs()) value(t);
        for (const auto* op : plan) define(*op);
        make_runtime(pool);
        // Both point into `bytes`, so they are cleared before it is freed. Helpers that look at
        // the graph must not be called after this.
        graph = nullptr;
        codes = nullptr;
        std::vector<std::uint8_t>().swap(bytes);
    }
};

InferenceModel::InferenceModel(const std::filesystem::path& file, const ThreadPool& pool, std::vector<int> outputs,
                               std::vector<int> inner_tensors)
    : impl_(std::make_unique<Impl>()) {
    // XNNPACK must be started before it is asked to define anything. If a later step throws,
    // `impl_` is already constructed and its destructor releases what was made so far.
    initialize_engine();
    impl_->file = file;
    impl_->load();
    impl_->fold_constants();
    impl_->build(pool, std::move(outputs), inner_tensors);
}

// Defined here, where Impl is a complete type, which unique_ptr needs in order to delete it.
InferenceModel::~InferenceModel() = default;

// An index out of range throws std::out_of_range. The buffers are allocated once in build, so a
// caller may keep these pointers across runs while the model lives.
float* InferenceModel::input(std::size_t i) { return impl_->in_ptr.at(i); }
const TensorInfo& InferenceModel::input_info(std::size_t i) const { return impl_->in_info.at(i); }
// Indices follow the order in which the outputs were asked for, not their order in the model.
const float* InferenceModel::output(std::size_t i) const { return impl_->out_ptr.at(i); }
const TensorInfo& InferenceModel::output_info(std::size_t i) const { return impl_->out_info.at(i); }
const float* InferenceModel::inner_tensor(std::size_t i) const { return impl_->inner_ptr.at(i); }
const TensorInfo& InferenceModel::inner_tensor_info(std::size_t i) const { return impl_->inner_info.at(i); }
const std::filesystem::path& InferenceModel::file() const { return impl_->file; }

// Reads the input buffers as they stand and overwrites the outputs, so results must be used or
// copied before the next run.
void InferenceModel::run() {
    check(xnn_invoke_runtime(impl_->runtime), impl_->file, "run the model");
}

// To be called between runs once the pool's thread count has changed; until then the work stays
// split for the old count.
void InferenceModel::pool_resized() { impl_->set_up(); }
int InferenceModel::threads() const { return impl_->pool->threads(); }

}  // namespace velquin
