/*
 * Runs a TFLite model file on one input with plain loops and returns the values of its outputs.
 * reference_run first unpacks the constants into dense floats or 32-bit integers, then sets the
 * input and goes through the operators in file order, each reading and writing one shared table of
 * tensors. Convolutions and additions go to helpers, while the other operators are worked out in
 * place. A constant type or operator it does not handle throws.
 */
#include "reference_interpreter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "vision/tflite_model_generated.h"

namespace velquin::testing {

namespace {

using Shape = std::vector<int>;

// A tensor with its values in row-major order, floats in f and integers in i. size() is the
// product of the shape, whatever the vectors hold at the time, and is 1 for an empty shape.
struct T {
    Shape shape;
    std::vector<float> f;
    std::vector<std::int32_t> i;
    std::size_t size() const {
        std::size_t n = 1;
        for (int d : shape) n *= static_cast<std::size_t>(d);
        return n;
    }
};

// Widens a 16-bit float by scaling its mantissa as an integer. For 0x3C00 the exponent is 15 and
// the mantissa 0, so the result is 1024 * 2^-10 = 1.
float half_to_float(std::uint16_t h) {
    const int sign = (h >> 15) & 1;
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    float v;
    // Exponent 0 has no implicit leading bit, so 1024 is not added; zero comes out of this branch
    // too.
    if (exponent == 0) v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31) v = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else v = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return sign != 0 ? -v : v;
}

// Applied to each finished sum; an activation not listed here leaves the value as it is.
float act(float x, tfl::ActivationFunctionType a) {
    switch (a) {
        case tfl::ActivationFunctionType_RELU: return std::max(x, 0.0F);
        case tfl::ActivationFunctionType_RELU6: return std::clamp(x, 0.0F, 6.0F);
        case tfl::ActivationFunctionType_RELU_N1_TO_1: return std::clamp(x, -1.0F, 1.0F);
        default: return x;
    }
}

// Output size and leading padding of one spatial axis.
std::pair<int, int> axis(int in, int k, int stride, int dilation, tfl::Padding p) {
    // The input cells a dilated kernel reaches over: 3 taps at dilation 2 span 5.
    const int span = (k - 1) * dilation + 1;
    if (p == tfl::Padding_VALID) return {(in - span + stride) / stride, 0};
    // The output is the input divided by the stride, rounded up. With 224 cells, 3 taps and stride
    // 2 it is 112, and the padding is 111 * 2 + 3 - 224 = 1; halving gives 0 in front, so the odd
    // cell goes to the far end.
    const int out = (in + stride - 1) / stride;
    const int total = std::max((out - 1) * stride + span - in, 0);
    return {out, total / 2};
}

// Takes one image, height by width by channels. Filters are laid out as output, height, width,
// input channel, or for depthwise as 1, height, width, output channel, which is why the output
// count comes from a different dimension. A null b means no bias.
T conv(const T& x, const T& w, const T* b, int sh, int sw, int dh, int dw, tfl::Padding pad,
       tfl::ActivationFunctionType a, bool depthwise) {
    const int H = x.shape[1], W = x.shape[2], C = x.shape[3];
    const int kh = w.shape[1], kw = w.shape[2];
    const int OC = depthwise ? w.shape[3] : w.shape[0];
    auto [OH, pt] = axis(H, kh, sh, dh, pad);
    auto [OW, pl] = axis(W, kw, sw, dw, pad);
    T y{{1, OH, OW, OC}, std::vector<float>(static_cast<std::size_t>(OH * OW * OC)), {}};
    // Outputs made from each input channel: with 8 in and 16 out it is 2, and output 5 reads input
    // 5 / 2 = 2.
    const int mult = depthwise ? OC / C : 1;
    for (int oy = 0; oy < OH; ++oy)
        for (int ox = 0; ox < OW; ++ox)
            for (int oc = 0; oc < OC; ++oc) {
                // The sum is kept in double so that rounding does not build up over many products,
                // and narrowed just before the activation.
                double s = b != nullptr ? b->f[static_cast<std::size_t>(oc)] : 0.0;
                for (int ky = 0; ky < kh; ++ky) {
                    // Maps a kernel tap to an input row. With one row of padding, the first tap of
                    // the first output lands on -1; skipping it has the effect of a zero there.
                    const int iy = oy * sh + ky * dh - pt;
                    if (iy < 0 || iy >= H) continue;
                    for (int kx = 0; kx < kw; ++kx) {
                        const int ix = ox * sw + kx * dw - pl;
                        if (ix < 0 || ix >= W) continue;
                        const float* px = &x.f[static_cast<std::size_t>((iy * W + ix) * C)];
                        if (depthwise) {
                            s += px[oc / mult] * w.f[static_cast<std::size_t>((ky * kw + kx) * OC + oc)];
                        } else {
                            const float* pw = &w.f[static_cast<std::size_t>(((oc * kh + ky) * kw + kx) * C)];
                            for (int ic = 0; ic < C; ++ic) s += px[ic] * pw[ic];
                        }
                    }
                }
                y.f[static_cast<std::size_t>((oy * OW + ox) * OC + oc)] = act(static_cast<float>(s), a);
            }
    return y;
}

T add(const T& a, const T& b, tfl::ActivationFunctionType f) {
    // numpy broadcasting over up to 4 dimensions, aligned at the right
    Shape sa(4, 1), sb(4, 1), so(4, 1);
    // Copying to the right end leaves ones in front: a shape of {8} becomes {1, 1, 1, 8}.
    std::copy(a.shape.begin(), a.shape.end(), sa.end() - static_cast<long>(a.shape.size()));
    std::copy(b.shape.begin(), b.shape.end(), sb.end() - static_cast<long>(b.shape.size()));
    // Sizes must match or one of them be 1, so the larger is the result's.
    for (int d = 0; d < 4; ++d) so[static_cast<std::size_t>(d)] = std::max(sa[static_cast<std::size_t>(d)], sb[static_cast<std::size_t>(d)]);
    // The result keeps the rank of the operand with more dimensions, without the ones added in
    // front.
    T y{Shape(so.end() - static_cast<long>(std::max(a.shape.size(), b.shape.size())), so.end()), {}, {}};
    y.f.resize(y.size());
    // Pins the index to 0 along a dimension of size 1, so its one value repeats over the whole of
    // the other operand.
    auto at = [](const T& t, const Shape& s, int i0, int i1, int i2, int i3) {
        const int idx[4] = {s[0] == 1 ? 0 : i0, s[1] == 1 ? 0 : i1, s[2] == 1 ? 0 : i2, s[3] == 1 ? 0 : i3};
        return t.f[static_cast<std::size_t>(((idx[0] * s[1] + idx[1]) * s[2] + idx[2]) * s[3] + idx[3])];
    };
    // The loops run in row-major order, so a plain counter follows the output.
    std::size_t k = 0;
    for (int i0 = 0; i0 < so[0]; ++i0)
        for (int i1 = 0; i1 < so[1]; ++i1)
            for (int i2 = 0; i2 < so[2]; ++i2)
                for (int i3 = 0; i3 < so[3]; ++i3) y.f[k++] = act(at(a, sa, i0, i1, i2, i3) + at(b, sb, i0, i1, i2, i3), f);
    return y;
}

}  // namespace

// The input must hold the values of the first subgraph's first input in row-major order. The
// outputs come back as flat vectors in the order the model lists them, without their shapes.
std::vector<std::vector<float>> reference_run(const std::filesystem::path& file, const std::vector<float>& input) {
    std::ifstream in(file, std::ios::binary);
    // The model is read in place: every pointer taken from it below points into these bytes, so
    // they have to live until the function returns.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* model = tfl::GetModel(bytes.data());
    const auto* g = model->subgraphs()->Get(0);
    // One entry per tensor of the file under the same index, so the operators' indices can be used
    // directly. The table is never resized afterwards, which keeps references into it valid.
    std::vector<T> t(g->tensors()->size());
    for (flatbuffers::uoffset_t k = 0; k < g->tensors()->size(); ++k) {
        const auto* tensor = g->tensors()->Get(k);
        if (tensor->shape() != nullptr) t[k].shape.assign(tensor->shape()->begin(), tensor->shape()->end());
        const auto* data = model->buffers()->Get(tensor->buffer())->data();
        // No data means the tensor is no constant: the input or an operator fills it later.
        if (data == nullptr || data->size() == 0) continue;
        const std::size_t n = t[k].size();
        const std::uint8_t* p = data->data();
        std::vector<std::uint16_t> halves;
        // Integers stay integers, for the operators that read sizes or paddings from them.
        if (tensor->type() == tfl::TensorType_INT32) {
            t[k].i.resize(n);
            std::memcpy(t[k].i.data(), p, n * 4);
            continue;
        }
        if (tensor->type() != tfl::TensorType_FLOAT16 && tensor->type() != tfl::TensorType_FLOAT32)
            throw std::runtime_error("constant type");
        // Counted from the bytes, not the shape, because a sparse tensor stores fewer values than
        // its shape has room for.
        std::vector<float> values(data->size() / (tensor->type() == tfl::TensorType_FLOAT16 ? 2 : 4));
        for (std::size_t v = 0; v < values.size(); ++v) {
            if (tensor->type() == tfl::TensorType_FLOAT16) {
                std::uint16_t h;
                std::memcpy(&h, p + 2 * v, 2);
                values[v] = half_to_float(h);
            } else {
                std::memcpy(&values[v], p + 4 * v, 4);
            }
        }
        if (const auto* sp = tensor->sparsity()) {
            // Only the layout these models use: dense outer dimensions, the innermost one CSR.
            const auto* dm = sp->dim_metadata();
            const auto* last = dm->Get(dm->size() - 1);
            const int cols = t[k].shape.back();
            // All outer dimensions are flattened into rows of cols values.
            const std::size_t rows = n / static_cast<std::size_t>(cols);
            // The index arrays may be stored in any of three widths; the type tag tells which one
            // to read.
            auto idx = [](tfl::SparseIndexVector ty, const void* vec, std::size_t j) -> std::size_t {
                if (ty == tfl::SparseIndexVector_Uint8Vector) return static_cast<const tfl::Uint8Vector*>(vec)->values()->Get(j);
                if (ty == tfl::SparseIndexVector_Uint16Vector) return static_cast<const tfl::Uint16Vector*>(vec)->values()->Get(j);
                return static_cast<std::size_t>(static_cast<const tfl::Int32Vector*>(vec)->values()->Get(j));
            };
            // Entries r and r + 1 of the segments bound the values of row r; what is not listed
            // stays zero. With segments 0, 2, 3, indices 1, 3, 0 and 4 columns, the values go to
            // places 1, 3 and 4.
            t[k].f.assign(n, 0.0F);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t j = idx(last->array_segments_type(), last->array_segments(), r);
                     j < idx(last->array_segments_type(), last->array_segments(), r + 1); ++j)
                    t[k].f[r * static_cast<std::size_t>(cols) +
                           idx(last->array_indices_type(), last->array_indices(), j)] = values[j];
        } else {
            t[k].f = std::move(values);
        }
    }
    const int input_index = g->inputs()->Get(0);
    t[static_cast<std::size_t>(input_index)].f = input;

    // File order is execution order: what an operator reads is a constant, the input or the result
    // of an earlier one.
    for (const auto* op : *g->operators()) {
        const auto* code = model->operator_codes()->Get(op->opcode_index());
        // The code sits in two fields, and older files fill in only the deprecated one, leaving
        // the other 0. The larger is therefore the one in use.
        const int c = std::max<int>(code->builtin_code(), code->deprecated_builtin_code());
        auto I = [&](flatbuffers::uoffset_t k) -> T& { return t[static_cast<std::size_t>(op->inputs()->Get(k))]; };
        T& out = t[static_cast<std::size_t>(op->outputs()->Get(0))];
        // A copy, because conv and add replace the whole tensor, shape included; it is put back
        // after the switch.
        const Shape out_shape = out.shape;
        // An index of -1 marks an optional input that is left out.
        const T* bias = op->inputs()->size() > 2 && op->inputs()->Get(2) >= 0 ? &I(2) : nullptr;
        switch (c) {
            case 0: out = add(I(0), I(1), op->builtin_options_as_AddOptions()->fused_activation_function()); break;
            case 2: {  // concatenation
                int ax = op->builtin_options_as_ConcatenationOptions()->axis();
                // A negative axis counts from the end: -1 of four dimensions is 3.
                if (ax < 0) ax += static_cast<int>(out_shape.size());
                std::size_t outer = 1, inner = 1;
                for (int d = 0; d < ax; ++d) outer *= static_cast<std::size_t>(out_shape[static_cast<std::size_t>(d)]);
                for (std::size_t d = static_cast<std::size_t>(ax) + 1; d < out_shape.size(); ++d) inner *= static_cast<std::size_t>(out_shape[d]);
                out.f.clear();
                // Each outer position takes one run from every input in turn. Joining {1, 2, 2, 3}
                // and {1, 2, 2, 5} on axis 3 gives four rounds of 3 values, then 5.
                for (std::size_t o = 0; o < outer; ++o)
                    for (flatbuffers::uoffset_t k = 0; k < op->inputs()->size(); ++k) {
                        const T& x = I(k);
                        const std::size_t chunk = static_cast<std::size_t>(x.shape[static_cast<std::size_t>(ax)]) * inner;
                        out.f.insert(out.f.end(), x.f.begin() + static_cast<long>(o * chunk), x.f.begin() + static_cast<long>((o + 1) * chunk));
                    }
                break;
            }
            case 3: {
                const auto* o = op->builtin_options_as_Conv2DOptions();
                out = conv(I(0), I(1), bias, o->stride_h(), o->stride_w(), o->dilation_h_factor(), o->dilation_w_factor(),
                           o->padding(), o->fused_activation_function(), false);
                break;
            }
            // conv derives the channel multiplier from the shapes, so the options only supply
            // strides, dilations, padding and activation.
            case 4: {
                const auto* o = op->builtin_options_as_DepthwiseConv2DOptions();
                out = conv(I(0), I(1), bias, o->stride_h(), o->stride_w(), o->dilation_h_factor(), o->dilation_w_factor(),
                           o->padding(), o->fused_activation_function(), true);
                break;
            }
            case 5: {  // depth to space
                const T& x = I(0);
                const int b = op->builtin_options_as_DepthToSpaceOptions()->block_size();
                // C counts the channels of the output; the input has b * b groups of that many.
                const int H = x.shape[1], W = x.shape[2], C = x.shape[3] / (b * b);
                out.f.assign(x.size(), 0.0F);
                // Each input cell spreads its groups over a b by b block. With b = 2, output row
                // 3, column 4 comes from cell (1, 2), group 1 * 2 + 0 = 2.
                for (int y = 0; y < H * b; ++y)
                    for (int xx = 0; xx < W * b; ++xx)
                        for (int ch = 0; ch < C; ++ch)
                            out.f[static_cast<std::size_t>((y * W * b + xx) * C + ch)] =
                                x.f[static_cast<std::size_t>(((y / b) * W + xx / b) * x.shape[3] + ((y % b) * b + xx % b) * C + ch)];
                break;
            }
            case 6:
            case 124: out.f = I(0).f; break;  // float16 and sparse constants were expanded on reading
            case 9: {
                const T& x = I(0);
                const T& w = I(1);
                const int O = w.shape[0], K = w.shape[1];
                // Whatever the input's shape, its values are taken as consecutive rows of K, each
                // multiplied by the same weights.
                const std::size_t batches = x.size() / static_cast<std::size_t>(K);
                out.f.assign(batches * static_cast<std::size_t>(O), 0.0F);
                for (std::size_t bi = 0; bi < batches; ++bi)
                    for (int o = 0; o < O; ++o) {
                        double s = bias != nullptr ? bias->f[static_cast<std::size_t>(o)] : 0.0;
                        for (int k = 0; k < K; ++k) s += x.f[bi * static_cast<std::size_t>(K) + static_cast<std::size_t>(k)] * w.f[static_cast<std::size_t>(o * K + k)];
                        out.f[bi * static_cast<std::size_t>(O) + static_cast<std::size_t>(o)] =
                            act(static_cast<float>(s), op->builtin_options_as_FullyConnectedOptions()->fused_activation_function());
                    }
                break;
            }
            case 14:
                out.f = I(0).f;
                for (float& v : out.f) v = 1.0F / (1.0F + std::exp(-v));
                break;
            case 17: {  // max pool
                const auto* o = op->builtin_options_as_Pool2DOptions();
                const T& x = I(0);
                const int H = x.shape[1], W = x.shape[2], C = x.shape[3];
                auto [OH, pt] = axis(H, o->filter_height(), o->stride_h(), 1, o->padding());
                auto [OW, pl] = axis(W, o->filter_width(), o->stride_w(), 1, o->padding());
                // Starting from minus infinity lets negative values win. Cells in the padding are
                // skipped and never compete as zeros, which would hide a negative maximum.
                out.f.assign(static_cast<std::size_t>(OH * OW * C), -std::numeric_limits<float>::infinity());
                for (int oy = 0; oy < OH; ++oy)
                    for (int ox = 0; ox < OW; ++ox)
                        for (int ky = 0; ky < o->filter_height(); ++ky)
                            for (int kx = 0; kx < o->filter_width(); ++kx) {
                                const int iy = oy * o->stride_h() + ky - pt, ix = ox * o->stride_w() + kx - pl;
                                if (iy < 0 || iy >= H || ix < 0 || ix >= W) continue;
                                for (int ch = 0; ch < C; ++ch) {
                                    float& m = out.f[static_cast<std::size_t>((oy * OW + ox) * C + ch)];
                                    m = std::max(m, x.f[static_cast<std::size_t>((iy * W + ix) * C + ch)]);
                                }
                            }
                break;
            }
            // The values keep their order; a different shape comes from the file's, set after the
            // switch.
            case 22: out.f = I(0).f; break;
            case 23: {  // bilinear resize, half-pixel centres
                const T& x = I(0);
                const int H = x.shape[1], W = x.shape[2], C = x.shape[3];
                // The target height and width are read as integers from the second input.
                const int OH = I(1).i[0], OW = I(1).i[1];
                out.f.assign(static_cast<std::size_t>(OH * OW * C), 0.0F);
                for (int oy = 0; oy < OH; ++oy) {
                    // Going from 2 rows to 4, output row 0 falls on -0.25 and is raised to 0, row
                    // 1 falls on 0.25, and row 3 on 1.25, where y1 is held at the last row so that
                    // the edge repeats.
                    const float fy = std::max((static_cast<float>(oy) + 0.5F) * static_cast<float>(H) / static_cast<float>(OH) - 0.5F, 0.0F);
                    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, H - 1);
                    const float ly = fy - static_cast<float>(y0);
                    for (int ox = 0; ox < OW; ++ox) {
                        const float fx = std::max((static_cast<float>(ox) + 0.5F) * static_cast<float>(W) / static_cast<float>(OW) - 0.5F, 0.0F);
                        const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, W - 1);
                        const float lx = fx - static_cast<float>(x0);
                        for (int ch = 0; ch < C; ++ch) {
                            auto px = [&](int yy, int xx) { return x.f[static_cast<std::size_t>((yy * W + xx) * C + ch)]; };
                            const float top = px(y0, x0) + lx * (px(y0, x1) - px(y0, x0));
                            const float bottom = px(y1, x0) + lx * (px(y1, x1) - px(y1, x0));
                            out.f[static_cast<std::size_t>((oy * OW + ox) * C + ch)] = top + ly * (bottom - top);
                        }
                    }
                }
                break;
            }
            case 34: {  // pad with zeros, 4-D
                const T& x = I(0);
                // Pairs of amounts, before and after, for each dimension in turn.
                const auto& p = I(1).i;
                const Shape& s = x.shape;
                const Shape os{s[0] + p[0] + p[1], s[1] + p[2] + p[3], s[2] + p[4] + p[5], s[3] + p[6] + p[7]};
                out.f.assign(static_cast<std::size_t>(os[0] * os[1] * os[2] * os[3]), 0.0F);
                // Only the amounts before shift the copy; the cells around it keep the zeros from
                // assign.
                for (int a = 0; a < s[0]; ++a)
                    for (int b = 0; b < s[1]; ++b)
                        for (int cc = 0; cc < s[2]; ++cc)
                            for (int d = 0; d < s[3]; ++d)
                                out.f[static_cast<std::size_t>((((a + p[0]) * os[1] + b + p[2]) * os[2] + cc + p[4]) * os[3] + d + p[6])] =
                                    x.f[static_cast<std::size_t>(((a * s[1] + b) * s[2] + cc) * s[3] + d)];
                break;
            }
            case 40: {  // mean over height and width
                const T& x = I(0);
                const int H = x.shape[1], W = x.shape[2], C = x.shape[3];
                // One sum per channel over all H * W cells, which takes a single image.
                out.f.assign(static_cast<std::size_t>(C), 0.0F);
                for (int p = 0; p < H * W; ++p)
                    for (int ch = 0; ch < C; ++ch) out.f[static_cast<std::size_t>(ch)] += x.f[static_cast<std::size_t>(p * C + ch)];
                for (float& v : out.f) v /= static_cast<float>(H * W);
                break;
            }
            case 54: {
                const T& x = I(0);
                const T& slope = I(1);
                out.f = x.f;
                // Only negative values are scaled. The slopes repeat along the innermost
                // dimension, so one per channel is enough: with 3 slopes, value 7 uses slope 1.
                for (std::size_t k = 0; k < out.f.size(); ++k)
                    if (out.f[k] < 0) out.f[k] *= slope.f[k % slope.f.size()];
                break;
            }
            // Stops the run at once, since later operators would read a tensor that was never
            // filled.
            default: throw std::runtime_error("reference interpreter lacks operator " + std::to_string(c));
        }
        // Later operators index by the shape the file declares, whichever way the case above
        // produced the values.
        out.shape = out_shape;
    }
    std::vector<std::vector<float>> outputs;
    for (int o : *g->outputs()) outputs.push_back(t[static_cast<std::size_t>(o)].f);
    return outputs;
}

}  // namespace velquin::testing
