/*
 * Classifies a body pose by voting among its nearest stored samples. Sample files are parsed into
 * 33-point poses, and each one, like the live pose, is centred on the hips, scaled and turned into
 * vectors between joints. A vote picks the sample set by the configured mode, prepares a packed
 * copy of it on first use, narrows the candidates with single-precision bounds, then ranks the
 * survivors in double precision. Working buffers are kept per thread. The narrowing must not drop
 * a true neighbour; when it can't run, every candidate in use is ranked.
 */
#include "body_module/classification/pose_classification.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

#include "core/errors.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin {

namespace {

constexpr std::size_t kPosePoints = 33;
// One name plus 33 points of x, y and z: 1 + 99 = 100 fields.
constexpr std::size_t kFieldsPerRow = 1 + kPosePoints * 3;
const std::string kCalibrated = "_calibrated";

std::string without_calibrated(std::string stem) {
    // The search restarts at the beginning after each removal, so an occurrence formed by joining
    // the two sides goes too.
    for (auto at = stem.find(kCalibrated); at != std::string::npos; at = stem.find(kCalibrated))
        stem.erase(at, kCalibrated.size());
    return stem;
}

bool ends_with_csv(const std::string& name) {
    // The length test comes first because size() - 4 would wrap round for shorter names. The match
    // is case-sensitive, so a name ending in .CSV is passed over.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
}

// Comma-separated records with the usual double-quote rules. A blank line is a record with no
// fields; a line break at the very end starts no record.
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileNotFoundError({"Cannot open pose sample file:", path.string()});
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool in_quotes = false;
    // Tells an empty record from one holding an empty field: a bare line break leaves it false and
    // the record gets no fields, while an empty pair of quotes or a trailing comma sets it.
    bool row_has_field = false;
    auto end_row = [&] {
        if (row_has_field) row.push_back(std::move(field));
        rows.push_back(std::move(row));
        // A moved-from string or vector has an unspecified value, so both are cleared before they
        // are used again.
        row.clear();
        field.clear();
        row_has_field = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            // A doubled quote inside quotes stands for one quote character. It must be tested
            // before the closing quote, and the extra step skips its second half.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            in_quotes = true;
            row_has_field = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            row_has_field = true;
        } else if (c == '\r' || c == '\n') {
            // CR LF counts as one break; without the skip, the LF would add an empty record, which
            // the sample reader refuses.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
        } else {
            field += c;
            row_has_field = true;
        }
    }
    // A last record with no line break after it is still pending here.
    if (row_has_field || !row.empty()) end_row();
    return rows;
}

float parse_float(const std::string& text, bool& ok) {
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    ok = false;
    if (begin == std::string::npos) return 0.0F;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // std::from_chars takes no leading plus sign, so it is stepped over.
    if (*first == '+') ++first;
    float value = 0.0F;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole trimmed text must be consumed, so 1.5x fails, and so does a number outside the
    // range of float.
    ok = ec == std::errc() && ptr == last;
    return value;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "'" + names[i] + "'";
    }
    return out + "]";
}

}  // namespace

std::filesystem::path pose_samples_dir() {
    return std::filesystem::path(get_data_path()) / "ml_models" / "body";
}

// --- embedding -------------------------------------------------------------------------------

FullBodyPoseEmbedder::FullBodyPoseEmbedder()
    : _landmark_names{"nose",          "left_eye_inner",  "left_eye",        "left_eye_outer",
                      "right_eye_inner", "right_eye",     "right_eye_outer", "left_ear",
                      "right_ear",     "mouth_left",      "mouth_right",     "left_shoulder",
                      "right_shoulder", "left_elbow",     "right_elbow",     "left_wrist",
                      "right_wrist",   "left_pinky_1",    "right_pinky_1",   "left_index_1",
                      "right_index_1", "left_thumb_2",    "right_thumb_2",   "left_hip",
                      "right_hip",     "left_knee",       "right_knee",      "left_ankle",
                      "right_ankle",   "left_heel",       "right_heel",      "left_foot_index",
                      "right_foot_index"} {}

const PoseRow& FullBodyPoseEmbedder::_point(const PoseArray& landmarks,
                                            const std::string& name) const {
    // A name's place in the list is its row in the pose, so the list must keep the order of the
    // points. An unknown name and a pose too short for the row both end in the IndexError.
    auto it = std::find(_landmark_names.begin(), _landmark_names.end(), name);
    const auto row = static_cast<std::size_t>(it - _landmark_names.begin());
    if (it == _landmark_names.end() || row >= landmarks.size())
        throw IndexError({"Pose landmark missing:", name,
                          "the pose has " + std::to_string(landmarks.size()) + " points"});
    return landmarks[row];
}

PoseArray FullBodyPoseEmbedder::operator()(const PoseArray& landmarks) const {
    PoseArray normalised, embedding;
    embed(landmarks, normalised, embedding);
    return embedding;
}

void FullBodyPoseEmbedder::embed(const PoseArray& landmarks, PoseArray& normalised, PoseArray& embedding) const {
    // Checked before anything is written, so a short pose leaves both output buffers as they were.
    if (landmarks.size() < kPosePoints)
        throw IndexError({"A pose needs 33 points, not", std::to_string(landmarks.size())});
    _normalise_into(landmarks, normalised);
    _convert_into(normalised, embedding);
}

PoseArray FullBodyPoseEmbedder::_normalisation(const PoseArray& landmarks) const {
    PoseArray out;
    _normalise_into(landmarks, out);
    return out;
}

void FullBodyPoseEmbedder::_normalise_into(const PoseArray& landmarks, PoseArray& out) const {
    // Works on a copy, so the caller's pose stays as it was. The output must be another array,
    // since assigning a vector from its own range is undefined.
    out.assign(landmarks.begin(), landmarks.end());
    const PoseRow centre = _get_average(out, "left_hip", "right_hip");
    for (auto& row : out)
        for (int a = 0; a < 3; ++a) row[a] -= centre[a];
    const float size = _get_pose_size(out, _torso_size_factor);
    // With a size of 200, a point 50 to the right of the hip midpoint ends at 25. If all points
    // coincide in x and y the size is zero, and 0 / 0 gives the NaN that the ranking later deals
    // with.
    for (auto& row : out)
        for (int a = 0; a < 3; ++a) row[a] = row[a] / size * 100.0F;
}

float FullBodyPoseEmbedder::_get_pose_size(const PoseArray& landmarks,
                                           float torso_size_factor) const {
    const PoseRow hips = _get_average(landmarks, "left_hip", "right_hip");
    const PoseRow shoulders = _get_average(landmarks, "left_shoulder", "right_shoulder");
    // Only x and y count towards the size; depth is divided by it but has no influence on it.
    const float torso_size = std::hypot(shoulders[0] - hips[0], shoulders[1] - hips[1]);
    float max_dist = 0.0F;
    for (const auto& row : landmarks)
        max_dist = std::max(max_dist, std::hypot(row[0] - hips[0], row[1] - hips[1]));
    const float scaled_torso = torso_size * torso_size_factor;
    // The larger of the farthest point's distance and the scaled torso wins, so a pose with the
    // limbs drawn in is not blown up to the scale of an outstretched one.
    return max_dist > scaled_torso ? max_dist : scaled_torso;
}

PoseArray FullBodyPoseEmbedder::_convert_to_vector(const PoseArray& landmarks) const {
    PoseArray out;
    _convert_into(landmarks, out);
    return out;
}

void FullBodyPoseEmbedder::_convert_into(const PoseArray& lm, PoseArray& out) const {
    // Each row is the vector from one joint or midpoint to another: 21 rows, so 63 numbers.
    // Distances pair the rows by position, so order and count must be the same for samples and
    // live poses. All rows are computed before the output changes.
    const PoseRow rows[] = {
        _get_distance(_get_average(lm, "left_hip", "right_hip"),
                      _get_average(lm, "left_shoulder", "right_shoulder")),
        _get_distance_by_name(lm, "left_hip", "left_knee"),
        _get_distance_by_name(lm, "right_hip", "right_knee"),
        _get_distance_by_name(lm, "left_knee", "left_ankle"),
        _get_distance_by_name(lm, "right_knee", "right_ankle"),
        _get_distance_by_name(lm, "left_shoulder", "left_knee"),
        _get_distance_by_name(lm, "right_shoulder", "right_knee"),
        _get_distance_by_name(lm, "left_ankle", "right_ankle"),
        _get_distance_by_name(lm, "left_shoulder", "left_elbow"),
        _get_distance_by_name(lm, "right_shoulder", "right_elbow"),
        _get_distance_by_name(lm, "left_elbow", "left_knee"),
        _get_distance_by_name(lm, "right_elbow", "right_knee"),
        _get_distance_by_name(lm, "left_hip", "left_ankle"),
        _get_distance_by_name(lm, "right_hip", "right_ankle"),
        _get_distance_by_name(lm, "left_shoulder", "left_ankle"),
        _get_distance_by_name(lm, "right_shoulder", "right_ankle"),
        _get_distance_by_name(lm, "left_shoulder", "right_shoulder"),
        _get_distance_by_name(lm, "left_knee", "right_knee"),
        _get_distance_by_name(lm, "left_ankle", "right_ankle"),
        // The forearms: without them a curl with the elbows kept still, the shipped equipment
        // exercise, cannot be told from arms hanging.
        _get_distance_by_name(lm, "left_elbow", "left_wrist"),
        _get_distance_by_name(lm, "right_elbow", "right_wrist"),
    };
    out.assign(std::begin(rows), std::end(rows));
}

PoseRow FullBodyPoseEmbedder::_get_average(const PoseArray& landmarks,
                                           const std::string& name_from,
                                           const std::string& name_to) const {
    const PoseRow& a = _point(landmarks, name_from);
    const PoseRow& b = _point(landmarks, name_to);
    return {(a[0] + b[0]) * 0.5F, (a[1] + b[1]) * 0.5F, (a[2] + b[2]) * 0.5F};
}

PoseRow FullBodyPoseEmbedder::_get_distance_by_name(const PoseArray& landmarks,
                                                    const std::string& name_from,
                                                    const std::string& name_to) const {
    return _get_distance(_point(landmarks, name_from), _point(landmarks, name_to));
}

PoseRow FullBodyPoseEmbedder::_get_distance(const PoseRow& lmk_from, const PoseRow& lmk_to) {
    return {lmk_to[0] - lmk_from[0], lmk_to[1] - lmk_from[1], lmk_to[2] - lmk_from[2]};
}

// --- samples ---------------------------------------------------------------------------------

std::vector<PoseSampleFile> list_pose_sample_files(const std::filesystem::path& folder,
                                                   const std::optional<NameSet>& used_exercises) {
    if (!std::filesystem::is_directory(folder))
        throw FileNotFoundError({"Pose sample folder not found:", folder.string()});
    std::vector<PoseSampleFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!ends_with_csv(name)) continue;
        std::string stem = name.substr(0, name.size() - 4);
        // The whole stem is matched, so with a set given, a calibrated file is read only if the
        // set names it with its suffix. Without a set, all the .csv files are taken.
        if (used_exercises && !used_exercises->contains(stem)) continue;
        files.push_back({entry.path(), std::move(stem)});
    }
    return files;
}

std::vector<PoseSample> read_pose_sample_files(const std::vector<PoseSampleFile>& files,
                                               const FullBodyPoseEmbedder& pose_embedder) {
    std::vector<PoseSample> samples;
    for (const auto& [path, stem] : files) {
        // Samples from press.csv and press_calibrated.csv thus vote for the same class, press.
        const std::string class_name = without_calibrated(stem);
        const auto rows = read_csv(path);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            const std::string where = path.string() + " row " + std::to_string(r + 1);
            // A blank line arrives as a record of 0 fields and is refused here too.
            if (row.size() != kFieldsPerRow)
                throw ValueError({"A pose sample row needs a name and 99 numbers, not " +
                                      std::to_string(row.size()) + " fields:",
                                  where});
            PoseArray landmarks(kPosePoints);
            for (std::size_t f = 1; f < kFieldsPerRow; ++f) {
                bool ok = false;
                // Field 5 gives (5 - 1) / 3 = 1 and (5 - 1) % 3 = 1, the y of the second point;
                // field 99 fills the z of the last one.
                landmarks[(f - 1) / 3][(f - 1) % 3] = parse_float(row[f], ok);
                if (!ok) throw ValueError({"Not a number in a pose sample:", row[f], where});
            }
            // Embedded by the same code as live poses, which is what makes the two comparable, and
            // done once at load instead of at each vote.
            PoseArray embedding = pose_embedder(landmarks);
            samples.emplace_back(row[0], std::move(landmarks), class_name, std::move(embedding));
        }
    }
    return samples;
}

std::vector<PoseSample> PoseClassification::load_samples(
    const std::string& exercise_mode, const FullBodyPoseEmbedder& pose_embedder,
    const std::optional<NameSet>& used_exercises) {
    // Listed before the class lists are cleared, so a missing folder throws and leaves them
    // unchanged.
    const auto files = list_pose_sample_files(pose_samples_dir() / exercise_mode, used_exercises);

    // Cleared on each load, so the lists describe the mode loaded last and don't add up over
    // several loads.
    selected_pose_classes_calibrated.clear();
    selected_pose_classes.clear();
    for (const auto& file : files) selected_pose_classes_calibrated.push_back(file.stem + kCalibrated);
    for (const auto& file : files) selected_pose_classes.push_back(file.stem);
    selected_pose_classes.insert(selected_pose_classes.end(),
                                 selected_pose_classes_calibrated.begin(),
                                 selected_pose_classes_calibrated.end());
    std::cout << ("Pose Classes for " + exercise_mode + " mode: " +
                  quoted_list(selected_pose_classes) + "\n")
              << std::flush;

    std::vector<PoseSample> samples = read_pose_sample_files(files, pose_embedder);
    std::cout << ("Number of samples for " + exercise_mode +
                  " mode: " + std::to_string(samples.size()) + "\n")
              << std::flush;
    return samples;
}

// --- classifier ------------------------------------------------------------------------------

PoseClassification::PoseClassification(const std::optional<NameSet>& used_exercises)
    : _pose_embedder() {
    // Both sets are loaded up front because the mode is looked up at each vote, which then only
    // has to choose between them.
    _no_equipment_pose_samples = load_samples("no_equipment", _pose_embedder, used_exercises);
    _equipment_pose_samples = load_samples("equipment", _pose_embedder, used_exercises);
}

namespace {

// x and y count fully, z a fifth.
constexpr double kAxisWeights[3] = {1.0, 1.0, 0.2};

// The weighted sum of squares of `rows` rows of x, y, z (a sample's, the live pose's), given up
// as soon as it passes `bound` (returned then as it stood). The three axes are summed apart,
// which lets the sums run side by side.
template <class Sample, class Live>
double weighted_sum_of_squares(const Sample* a, const Live* b, std::size_t rows, double bound) {
    double x = 0.0, y = 0.0, z = 0.0;
    for (std::size_t r = 0; r < rows;) {
        // The bound is tested after each block of seven rows, so 21 rows take at most three tests;
        // an infinite bound never stops the sum.
        for (const std::size_t stop = std::min(rows, r + 7); r < stop; ++r, a += 3, b += 3) {
            const double dx = static_cast<double>(a[0]) - static_cast<double>(b[0]);
            const double dy = static_cast<double>(a[1]) - static_cast<double>(b[1]);
            // The depth factor is applied before squaring: a depth difference of 5 adds (0.2 *
            // 5)^2 = 1, where the same difference in x adds 25.
            const double dz = kAxisWeights[2] * (static_cast<double>(a[2]) - static_cast<double>(b[2]));
            x += dx * dx;
            y += dy * dy;
            z += dz * dz;
        }
        if (x + y + z > bound) break;
    }
    return x + y + z;
}

double weighted_sum_of_squares(const PoseArray& a, const PoseArray& b, double bound) {
    // The rows are walked as one run of floats, so a PoseRow must stay exactly three packed
    // floats. The shorter array sets how many rows are compared.
    return weighted_sum_of_squares(a.data()->data(), b.data()->data(), std::min(a.size(), b.size()), bound);
}

}  // namespace

PoseClassification::PoseClassification(std::vector<PoseSample> no_equipment, std::vector<PoseSample> equipment)
    : _pose_embedder(),
      _no_equipment_pose_samples(std::move(no_equipment)),
      _equipment_pose_samples(std::move(equipment)) {}

double embedding_distance(const PoseArray& a, const PoseArray& b) {
    return std::sqrt(weighted_sum_of_squares(a, b, std::numeric_limits<double>::infinity()));
}

namespace {

// The weighted sum of squares of two packed embeddings, eight floats at a time in two vector
// registers of four.
typedef float Lanes __attribute__((vector_size(16)));

float packed_sum_of_squares(const float* a, const float* b, std::size_t stride) {
    Lanes low = {}, high = {};
    // The stride must be a multiple of 8, or the last step would read past the end of both arrays.
    for (std::size_t k = 0; k < stride; k += 8) {
        Lanes a0, a1, b0, b1;
        // Copying with memcpy asks for no 16-byte alignment, which a position inside a float
        // vector need not have.
        std::memcpy(&a0, a + k, sizeof a0);
        std::memcpy(&a1, a + k + 4, sizeof a1);
        std::memcpy(&b0, b + k, sizeof b0);
        std::memcpy(&b1, b + k + 4, sizeof b1);
        const Lanes d0 = a0 - b0, d1 = a1 - b1;
        low += d0 * d0;
        high += d1 * d1;
    }
    const Lanes sum = low + high;
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

// The unit vectors of the largest spreads of `vectors` (count rows of `size`), found one after
// the other by repeated multiplication with what the spread leaves once the earlier ones are
// taken out; fewer when the samples spread in fewer directions.
std::vector<double> main_directions(const std::vector<double>& vectors, std::size_t size, std::size_t wanted) {
    const std::size_t count = size ? vectors.size() / size : 0;
    std::vector<double> mean(size, 0.0), spread(size * size, 0.0), found;
    // A spread needs at least two vectors. With an empty result the narrowing step gives up and
    // every candidate in use is ranked.
    if (count < 2) return found;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t a = 0; a < size; ++a) mean[a] += vectors[i * size + a] / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t a = 0; a < size; ++a) {
            const double da = vectors[i * size + a] - mean[a];
            // Sums the products of the deviations from the mean, a covariance without the division
            // by the count; that division would change lengths only, not directions.
            for (std::size_t b = 0; b < size; ++b) spread[a * size + b] += da * (vectors[i * size + b] - mean[b]);
        }
    for (std::size_t k = 0; k < wanted; ++k) {
        std::vector<double> v(size);
        // A fixed start with entries from 1 to 11, shifted with k: it has no zeros, and the same
        // samples give the same directions on each run.
        for (std::size_t a = 0; a < size; ++a) v[a] = 1.0 + static_cast<double>((a * 7 + k * 3) % 11);
        double norm = 0.0;
        // Repeated multiplication turns v towards the widest remaining spread. Full convergence is
        // not needed for a correct vote: unit vectors at right angles to each other give a valid
        // lower bound whatever way they point, and better directions only make it tighter.
        for (int iteration = 0; iteration < 200; ++iteration) {
            std::vector<double> next(size, 0.0);
            for (std::size_t a = 0; a < size; ++a)
                for (std::size_t b = 0; b < size; ++b) next[a] += spread[a * size + b] * v[b];
            // Keep it square to the directions already found.
            for (std::size_t j = 0; j < found.size() / size; ++j) {
                double d = 0.0;
                for (std::size_t a = 0; a < size; ++a) d += next[a] * found[j * size + a];
                for (std::size_t a = 0; a < size; ++a) next[a] -= d * found[j * size + a];
            }
            norm = 0.0;
            for (double x : next) norm += x * x;
            norm = std::sqrt(norm);
            // Written as a negated comparison so that a NaN stops the loop as well as a vanishing
            // length; dividing by either would spoil v.
            if (!(norm > 1e-9)) break;
            for (std::size_t a = 0; a < size; ++a) v[a] = next[a] / norm;
        }
        // No measurable spread is left, so a further direction would be noise.
        if (!(norm > 1e-9)) break;
        found.insert(found.end(), v.begin(), v.end());
    }
    return found;
}

// The coordinates of a weighted embedding along the packed directions, 0 along those the
// samples did not give.
template <class Packed>
void along(const Packed& packed, const double* weighted, std::vector<float>& out) {
    // Needs rows above zero, since size is a divisor below; both callers return earlier when the
    // set is empty or of mixed sizes.
    const std::size_t size = packed.rows * 3;
    const std::size_t found = packed.directions.size() / size;
    for (std::size_t k = 0; k < Packed::kDirections; ++k) {
        double d = 0.0;
        for (std::size_t a = 0; k < found && a < size; ++a) d += weighted[a] * packed.directions[k * size + a];
        // Directions that were not found yield 0 for the samples and the live pose alike, so they
        // add nothing to a difference. Values are appended, which lays the samples one after
        // another.
        out.push_back(static_cast<float>(d));
    }
}

// Rounds the count of numbers up to a multiple of 8: 21 rows give 63 numbers and a stride of 64.
std::size_t packed_stride(std::size_t rows) { return (rows * 3 + 7) / 8 * 8; }

void pack_weighted(const PoseArray& embedding, std::size_t stride, std::vector<float>& out) {
    const std::size_t at = out.size();
    // The padding is zero in both operands, so the spare lanes add nothing to a sum.
    out.resize(at + stride, 0.0F);
    for (std::size_t r = 0; r < embedding.size(); ++r)
        for (std::size_t a = 0; a < 3; ++a)
            out[at + r * 3 + a] = static_cast<float>(kAxisWeights[a]) * embedding[r][a];
}

}  // namespace

const PoseClassification::Packed& PoseClassification::_packed(const std::vector<PoseSample>& samples,
                                                             Packed& packed) const {
    // The packed copy is kept while the address and count of the samples stay the same, so stored
    // samples must not be edited in place once a vote has run.
    if (packed.first == samples.data() && packed.count == samples.size()) return packed;
    packed = Packed{samples.data(), samples.size(), samples.empty() ? 0 : samples.front().embedding.size(), 0,
                    {}, {}, {}, {}, {}};
    // One embedding of a different size turns packing off for the whole set: with rows at 0 the
    // weighted numbers and directions stay empty. The classes are still filled in, because the
    // vote needs them either way.
    for (const auto& sample : samples)
        if (sample.embedding.size() != packed.rows) packed.rows = 0;
    packed.stride = packed_stride(packed.rows);
    for (const auto& sample : samples) {
        auto known = std::find(packed.classes.begin(), packed.classes.end(), sample.class_name);
        // Taken before the push below: for a new class the search ends at classes.end(), so the
        // index equals the current size, the very place the class is about to get. With two
        // classes known, a third gets 2.
        packed.class_of.push_back(static_cast<std::size_t>(known - packed.classes.begin()));
        if (known == packed.classes.end()) packed.classes.push_back(sample.class_name);
        if (packed.rows > 0) pack_weighted(sample.embedding, packed.stride, packed.weighted);
    }
    if (packed.rows == 0) return packed;
    // The directions in the weighted space the distance is taken in.
    const std::size_t size = packed.rows * 3;
    std::vector<double> weighted;
    weighted.reserve(samples.size() * size);
    for (const auto& sample : samples)
        for (const auto& row : sample.embedding)
            for (std::size_t a = 0; a < 3; ++a) weighted.push_back(kAxisWeights[a] * row[a]);
    packed.directions = main_directions(weighted, size, Packed::kDirections);
    for (std::size_t i = 0; i < samples.size(); ++i) along(packed, weighted.data() + i * size, packed.along);
    return packed;
}

// Buffers passed between the steps of one vote: the embedding and the used flags must be filled
// before the narrowing reads them, and near carries its result on to the ranking.
struct PoseClassification::Scratch {
    PoseArray normalised, embedding;
    std::vector<char> used;
    std::vector<std::size_t> near;
    std::vector<std::pair<double, std::size_t>> ranked;
    std::vector<double> live_weighted;
    std::vector<float> live, live_along, lower;
    std::vector<std::pair<float, std::size_t>> summed;
};

PoseClassification::Scratch& PoseClassification::_scratch() {
    // Kept between calls, so that a frame allocates nothing here.
    thread_local Scratch scratch;
    return scratch;
}

void PoseClassification::_may_be_nearest(const Packed& packed, Scratch& scratch) {
    // The least sums of squares of the ten nearest bound the search: a candidate whose sum along
    // the main directions (a lower bound of its whole sum) passes them is out; the others are
    // summed whole at single precision. Every margin here is far wider than single precision is
    // off, so the ten nearest are among those returned. None when that cannot be done.
    const PoseArray& embedding = scratch.embedding;
    const std::vector<char>& used = scratch.used;
    std::vector<std::size_t>& near = scratch.near;
    // Leaving near empty is the signal to the caller to rank every candidate in use.
    near.clear();
    if (packed.rows != embedding.size() || packed.rows == 0 || packed.directions.empty()) return;
    std::vector<double>& live_weighted = scratch.live_weighted;
    live_weighted.clear();
    for (const auto& row : embedding)
        for (std::size_t a = 0; a < 3; ++a) live_weighted.push_back(kAxisWeights[a] * row[a]);
    std::vector<float>& live = scratch.live;
    std::vector<float>& live_along = scratch.live_along;
    live.clear();
    live_along.clear();
    pack_weighted(embedding, packed.stride, live);
    // Projected the same way as the samples, without taking off their mean; a shared offset
    // cancels out in the differences.
    along(packed, live_weighted.data(), live_along);
    auto whole = [&](std::size_t i) {
        return packed_sum_of_squares(packed.weighted.data() + i * packed.stride, live.data(), packed.stride);
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // Adds 0.1 percent and 0.05, so a limit of 100 lets sums up to 100.15 through and rounding
    // can't push a true neighbour out.
    auto widened = [](float sum) { return sum * (1.0F + 1e-3F) + 0.05F; };
    // Ten least sums so far, least first: offered one by one.
    auto offer = [](std::pair<float, std::size_t>* least, std::size_t& kept, std::pair<float, std::size_t> sum) {
        // Once the list is full, a sum equal to the last kept one is refused, so the earlier
        // candidate stays. Otherwise larger entries move down one place and the worst falls off.
        if (kept == kNeighbours && !(sum.first < least[kept - 1].first)) return;
        std::size_t to = kept < kNeighbours ? kept++ : kept - 1;
        for (; to > 0 && sum.first < least[to - 1].first; --to) least[to] = least[to - 1];
        least[to] = sum;
    };

    std::vector<float>& lower = scratch.lower;
    std::vector<std::pair<float, std::size_t>>& summed = scratch.summed;
    lower.resize(packed.count);
    summed.clear();
    std::pair<float, std::size_t> least[kNeighbours];
    std::size_t kept = 0;
    const float* at = packed.along.data();
    for (std::size_t i = 0; i < packed.count; ++i, at += Packed::kDirections) {
        // Classes not in use get infinity, which keeps them from being offered. For the others,
        // the sum along directions at right angles can't exceed the whole sum, apart from
        // rounding.
        const float sum = used[packed.class_of[i]] ? packed_sum_of_squares(at, live_along.data(), Packed::kDirections) : infinity;
        lower[i] = std::isnan(sum) ? infinity : sum;
        if (lower[i] < infinity) offer(least, kept, {lower[i], i});
    }
    // Fewer than ten usable candidates give no bound to search with, so near stays empty.
    if (kept < kNeighbours) return;
    // The whole sums of the ten least lower bounds; the largest of the ten least whole sums
    // bounds the rest.
    std::pair<float, std::size_t> best[kNeighbours];
    std::size_t best_kept = 0;
    for (const auto& [bound, i] : least) {
        summed.emplace_back(whole(i), i);
        offer(best, best_kept, summed.back());
        // Marks the candidate as done, so the pass below doesn't sum it a second time.
        lower[i] = infinity;
    }
    for (std::size_t i = 0; i < packed.count; ++i) {
        // The limit shrinks as better sums arrive. If the tenth best is 40, the limit is 40.09,
        // and a lower bound of 41 rules a candidate out without its whole sum.
        if (!(lower[i] <= widened(best[kNeighbours - 1].first))) continue;
        summed.emplace_back(whole(i), i);
        offer(best, best_kept, summed.back());
    }
    // Filtered again with the final limit, as earlier entries passed a looser one. The order
    // within near doesn't matter, because the ranking breaks ties by sample index.
    for (const auto& [sum, i] : summed)
        if (sum <= widened(best[kNeighbours - 1].first)) near.push_back(i);
}

PoseClassification::Chosen PoseClassification::_choose_and_embed(const PoseArray& pose_landmarks,
                                                                 Scratch& scratch) const {
    // The mode is looked up at each call, and any value other than equipment selects the
    // no-equipment samples.
    const bool equipment = shared_config().is_text("modules/body/mode", "equipment");
    const auto& samples = equipment ? _equipment_pose_samples : _no_equipment_pose_samples;
    const Packed& packed = _packed(samples, equipment ? _equipment_packed : _no_equipment_packed);
    _pose_embedder.embed(pose_landmarks, scratch.normalised, scratch.embedding);
    return {samples, packed};
}

PoseVotes PoseClassification::operator()(const PoseArray& pose_landmarks, NameSet* used_primitives) const {
    Scratch& scratch = _scratch();
    const Chosen chosen = _choose_and_embed(pose_landmarks, scratch);
    // The caller's own set gains the name before counting, so idle samples take part. The vote
    // method leaves its set alone and relies on the caller to have the name in it.
    if (used_primitives) used_primitives->insert("idle");
    VoteList counted;
    _count_votes(chosen, used_primitives, scratch, counted);
    PoseVotes votes;
    for (const auto& [name, count] : counted) votes.emplace(name, count);
    return votes;
}

void PoseClassification::vote(const PoseArray& pose_landmarks, const NameSet* used_primitives,
                              VoteList& votes) const {
    Scratch& scratch = _scratch();
    // The embedding is made while the arguments are evaluated, before the counting reads it from
    // the same scratch buffers.
    _count_votes(_choose_and_embed(pose_landmarks, scratch), used_primitives, scratch, votes);
}

void PoseClassification::_count_votes(const Chosen& chosen, const NameSet* used_primitives, Scratch& scratch,
                                      VoteList& votes) const {
    const auto& [samples, packed] = chosen;
    const PoseArray& embedding = scratch.embedding;
    votes.clear();
    std::vector<char>& used = scratch.used;
    // Without a set of names, all classes stay in use.
    used.assign(packed.classes.size(), 1);
    if (used_primitives)
        for (std::size_t c = 0; c < packed.classes.size(); ++c) used[c] = used_primitives->contains(packed.classes[c]);

    // Candidates of one class alone: the ten nearest are of that class, wherever they lie.
    if (std::count(used.begin(), used.end(), 1) == 1) {
        const auto only = static_cast<std::size_t>(std::find(used.begin(), used.end(), 1) - used.begin());
        const auto of_class = std::count(packed.class_of.begin(), packed.class_of.end(), only);
        // A class with 6 samples gets 6 votes and one with 40 gets 10, with no distance computed.
        votes.set(packed.classes[only], static_cast<int>(std::min<std::ptrdiff_t>(kNeighbours, of_class)));
        return;
    }

    _may_be_nearest(packed, scratch);
    std::vector<std::size_t>& near = scratch.near;
    // Too few finite sums, or embeddings of another size: every candidate.
    if (near.empty())
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (used[packed.class_of[i]]) near.push_back(i);

    // Ranked by distance and then by candidate order, as a stable sort of all distances ranks
    // them; a pose of size zero embeds to NaN and ranks last instead of breaking the order.
    std::vector<std::pair<double, std::size_t>>& ranked = scratch.ranked;
    ranked.clear();
    for (std::size_t i : near) {
        // The single-precision sums only chose the candidates; these full double-precision sums
        // decide the order.
        const double sum = weighted_sum_of_squares(samples[i].embedding, embedding, std::numeric_limits<double>::infinity());
        ranked.emplace_back(std::isnan(sum) ? std::numeric_limits<double>::infinity() : std::sqrt(sum), i);
    }
    // partial_sort needs its middle iterator inside the range, so a small set caps the count. With
    // no candidate at all it is 0 and votes stays empty.
    const std::size_t kept = std::min<std::size_t>(kNeighbours, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end());

    for (std::size_t j = 0; j < kept; ++j) {
        const std::string& name = packed.classes[packed.class_of[ranked[j].second]];
        // The counts add up to the number kept. If 7 of the ten nearest are of one class and 3 of
        // another, votes holds 7 and 3; a class with no sample among them is not listed at all,
        // and the smoother counts it as 0.
        if (int* count = votes.find(name)) {
            ++*count;
        } else {
            votes.set(name, 1);
        }
    }
}

}  // namespace velquin
