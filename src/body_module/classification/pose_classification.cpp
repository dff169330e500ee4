#include "body_module/classification/pose_classification.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>

#include "core/errors.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin {

namespace {

constexpr std::size_t kPosePoints = 33;
constexpr std::size_t kFieldsPerRow = 1 + kPosePoints * 3;
const std::string kCalibrated = "_calibrated";

std::string without_calibrated(std::string stem) {
    for (auto at = stem.find(kCalibrated); at != std::string::npos; at = stem.find(kCalibrated))
        stem.erase(at, kCalibrated.size());
    return stem;
}

bool ends_with_csv(const std::string& name) {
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
    bool row_has_field = false;
    auto end_row = [&] {
        if (row_has_field) row.push_back(std::move(field));
        rows.push_back(std::move(row));
        row.clear();
        field.clear();
        row_has_field = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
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
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
        } else {
            field += c;
            row_has_field = true;
        }
    }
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
    if (*first == '+') ++first;
    float value = 0.0F;
    auto [ptr, ec] = std::from_chars(first, last, value);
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
    auto it = std::find(_landmark_names.begin(), _landmark_names.end(), name);
    const auto row = static_cast<std::size_t>(it - _landmark_names.begin());
    if (it == _landmark_names.end() || row >= landmarks.size())
        throw IndexError({"Pose landmark missing:", name,
                          "the pose has " + std::to_string(landmarks.size()) + " points"});
    return landmarks[row];
}

PoseArray FullBodyPoseEmbedder::operator()(const PoseArray& landmarks) const {
    if (landmarks.size() < kPosePoints)
        throw IndexError({"A pose needs 33 points, not", std::to_string(landmarks.size())});
    return _convert_to_vector(_normalisation(landmarks));
}

PoseArray FullBodyPoseEmbedder::_normalisation(const PoseArray& landmarks) const {
    PoseArray out = landmarks;
    const PoseRow centre = _get_average(out, "left_hip", "right_hip");
    for (auto& row : out)
        for (int a = 0; a < 3; ++a) row[a] -= centre[a];
    const float size = _get_pose_size(out, _torso_size_factor);
    for (auto& row : out)
        for (int a = 0; a < 3; ++a) row[a] = row[a] / size * 100.0F;
    return out;
}

float FullBodyPoseEmbedder::_get_pose_size(const PoseArray& landmarks,
                                           float torso_size_factor) const {
    const PoseRow hips = _get_average(landmarks, "left_hip", "right_hip");
    const PoseRow shoulders = _get_average(landmarks, "left_shoulder", "right_shoulder");
    const float torso_size = std::hypot(shoulders[0] - hips[0], shoulders[1] - hips[1]);
    float max_dist = 0.0F;
    for (const auto& row : landmarks)
        max_dist = std::max(max_dist, std::hypot(row[0] - hips[0], row[1] - hips[1]));
    const float scaled_torso = torso_size * torso_size_factor;
    return max_dist > scaled_torso ? max_dist : scaled_torso;
}

PoseArray FullBodyPoseEmbedder::_convert_to_vector(const PoseArray& lm) const {
    return {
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
        if (used_exercises && !used_exercises->contains(stem)) continue;
        files.push_back({entry.path(), std::move(stem)});
    }
    return files;
}

std::vector<PoseSample> read_pose_sample_files(const std::vector<PoseSampleFile>& files,
                                               const FullBodyPoseEmbedder& pose_embedder) {
    std::vector<PoseSample> samples;
    for (const auto& [path, stem] : files) {
        const std::string class_name = without_calibrated(stem);
        const auto rows = read_csv(path);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            const std::string where = path.string() + " row " + std::to_string(r + 1);
            if (row.size() != kFieldsPerRow)
                throw ValueError({"A pose sample row needs a name and 99 numbers, not " +
                                      std::to_string(row.size()) + " fields:",
                                  where});
            PoseArray landmarks(kPosePoints);
            for (std::size_t f = 1; f < kFieldsPerRow; ++f) {
                bool ok = false;
                landmarks[(f - 1) / 3][(f - 1) % 3] = parse_float(row[f], ok);
                if (!ok) throw ValueError({"Not a number in a pose sample:", row[f], where});
            }
            PoseArray embedding = pose_embedder(landmarks);
            samples.emplace_back(row[0], std::move(landmarks), class_name, std::move(embedding));
        }
    }
    return samples;
}

std::vector<PoseSample> PoseClassification::load_samples(
    const std::string& exercise_mode, const FullBodyPoseEmbedder& pose_embedder,
    const std::optional<NameSet>& used_exercises) {
    const auto files = list_pose_sample_files(pose_samples_dir() / exercise_mode, used_exercises);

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
        for (const std::size_t stop = std::min(rows, r + 7); r < stop; ++r, a += 3, b += 3) {
            const double dx = static_cast<double>(a[0]) - static_cast<double>(b[0]);
            const double dy = static_cast<double>(a[1]) - static_cast<double>(b[1]);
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

// The unit vectors of the largest spreads of `vectors` (count rows of `size`), found one after
// the other by repeated multiplication with what the spread leaves once the earlier ones are
// taken out; fewer when the samples spread in fewer directions.
std::vector<double> main_directions(const std::vector<double>& vectors, std::size_t size, std::size_t wanted) {
    const std::size_t count = size ? vectors.size() / size : 0;
    std::vector<double> mean(size, 0.0), spread(size * size, 0.0), found;
    if (count < 2) return found;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t a = 0; a < size; ++a) mean[a] += vectors[i * size + a] / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t a = 0; a < size; ++a) {
            const double da = vectors[i * size + a] - mean[a];
            for (std::size_t b = 0; b < size; ++b) spread[a * size + b] += da * (vectors[i * size + b] - mean[b]);
        }
    for (std::size_t k = 0; k < wanted; ++k) {
        std::vector<double> v(size);
        for (std::size_t a = 0; a < size; ++a) v[a] = 1.0 + static_cast<double>((a * 7 + k * 3) % 11);
        double norm = 0.0;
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
            if (!(norm > 1e-9)) break;
            for (std::size_t a = 0; a < size; ++a) v[a] = next[a] / norm;
        }
        if (!(norm > 1e-9)) break;
        found.insert(found.end(), v.begin(), v.end());
    }
    return found;
}

}  // namespace

const PoseClassification::Packed& PoseClassification::_packed(const std::vector<PoseSample>& samples,
                                                             Packed& packed) const {
    if (packed.first == samples.data() && packed.count == samples.size()) return packed;
    packed = Packed{samples.data(), samples.size(), samples.empty() ? 0 : samples.front().embedding.size(),
                    {}, {}, {}, {}, {}};
    for (const auto& sample : samples)
        if (sample.embedding.size() != packed.rows) packed.rows = 0;
    for (const auto& sample : samples) {
        auto known = std::find(packed.classes.begin(), packed.classes.end(), sample.class_name);
        packed.class_of.push_back(static_cast<std::size_t>(known - packed.classes.begin()));
        if (known == packed.classes.end()) packed.classes.push_back(sample.class_name);
        if (packed.rows == 0) continue;
        for (const auto& row : sample.embedding) packed.values.insert(packed.values.end(), row.begin(), row.end());
    }
    if (packed.rows == 0) return packed;
    // The directions in the weighted space the distance is taken in.
    const std::size_t size = packed.rows * 3;
    std::vector<double> weighted(packed.values.size());
    for (std::size_t i = 0; i < weighted.size(); ++i) weighted[i] = kAxisWeights[i % 3] * packed.values[i];
    packed.directions = main_directions(weighted, size, kDirections);
    const std::size_t directions = packed.directions.size() / size;
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t k = 0; k < directions; ++k) {
            double d = 0.0;
            for (std::size_t a = 0; a < size; ++a) d += weighted[i * size + a] * packed.directions[k * size + a];
            packed.along.push_back(d);
        }
    return packed;
}

PoseVotes PoseClassification::operator()(const PoseArray& pose_landmarks,
                                         NameSet* used_primitives) const {
    const Value mode = shared_config().value("modules/body/mode");
    const bool equipment = mode.is_string() && mode.get<std::string>() == "equipment";
    const auto& samples = equipment ? _equipment_pose_samples : _no_equipment_pose_samples;
    const Packed& packed = _packed(samples, equipment ? _equipment_packed : _no_equipment_packed);
    const PoseArray embedding = _pose_embedder(pose_landmarks);

    if (used_primitives) used_primitives->insert("idle");
    std::vector<char> used(packed.classes.size(), 1);
    if (used_primitives)
        for (std::size_t c = 0; c < packed.classes.size(); ++c) used[c] = used_primitives->contains(packed.classes[c]);

    // The live embedding, and the weighted sum of squares to sample i.
    const std::size_t rows = std::min(packed.rows, embedding.size());
    std::vector<double> live;
    for (std::size_t r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k) live.push_back(embedding[r][k]);
    auto sum_to = [&](std::size_t i, double bound) {
        if (packed.rows == 0) return weighted_sum_of_squares(samples[i].embedding, embedding, bound);
        return weighted_sum_of_squares(packed.values.data() + i * packed.rows * 3, live.data(), rows, bound);
    };

    // A lower bound on each candidate's sum: the part along the main directions (none when the
    // live pose does not have the samples' rows).
    const std::size_t directions = rows == packed.rows ? packed.directions.size() / std::max<std::size_t>(1, rows * 3) : 0;
    std::vector<double> live_along(directions, 0.0);
    for (std::size_t k = 0; k < directions; ++k)
        for (std::size_t a = 0; a < rows * 3; ++a)
            live_along[k] += kAxisWeights[a % 3] * live[a] * packed.directions[k * rows * 3 + a];
    // Each candidate's lower bound (none: 0), and the ten least of them.
    std::vector<double> lower(samples.size(), 0.0);
    std::vector<std::pair<double, std::size_t>> least;
    least.reserve(kNeighbours + 1);
    const double infinity = std::numeric_limits<double>::infinity();
    if (directions > 0) {
        const double* along = packed.along.data();
        for (std::size_t i = 0; i < samples.size(); ++i, along += directions) {
            if (!used[packed.class_of[i]]) continue;
            double sum = 0.0;
            for (std::size_t k = 0; k < directions; ++k) {
                const double d = along[k] - live_along[k];
                sum += d * d;
            }
            lower[i] = std::isnan(sum) ? infinity : sum;
            if (least.size() == static_cast<std::size_t>(kNeighbours) && !(lower[i] < least.back().first)) continue;
            least.insert(std::upper_bound(least.begin(), least.end(), std::make_pair(lower[i], i)), {lower[i], i});
            if (least.size() > static_cast<std::size_t>(kNeighbours)) least.pop_back();
        }
    }
    // A sum no candidate beyond the ten nearest can reach: the largest of the sums of the ten
    // candidates with the least lower bounds.
    double beyond = infinity;
    if (least.size() == static_cast<std::size_t>(kNeighbours)) {
        beyond = 0.0;
        for (const auto& [bound, i] : least) {
            const double sum = sum_to(i, infinity);
            beyond = std::isnan(sum) ? infinity : std::max(beyond, sum);
        }
    }
    // Rounding may put a lower bound a hair above the sum it bounds.
    constexpr double kMargin = 1.0 + 1e-9;

    // The nearest candidates so far, by distance and then by candidate order (as a stable sort
    // of all distances gives them). Candidates come in order, so one only as near as the last
    // kept loses to it, and one whose sum (or its lower bound) already passes the last kept's,
    // or the sum no candidate beyond the ten nearest reaches, is out.
    struct Kept {
        double distance;
        double sum;
        std::size_t sample;
    };
    std::vector<Kept> nearest;
    nearest.reserve(kNeighbours + 1);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!used[packed.class_of[i]]) continue;
        const bool full = nearest.size() == static_cast<std::size_t>(kNeighbours);
        const double bound = full ? std::min(beyond, nearest.back().sum) : beyond;
        if (lower[i] > bound * kMargin + 1e-9) continue;
        const double sum = sum_to(i, bound);
        if (sum > beyond) continue;
        if (full && !(sum <= nearest.back().sum)) continue;
        // A pose of size zero embeds to NaN; it ranks last instead of breaking the order.
        const double distance = std::isnan(sum) ? infinity : std::sqrt(sum);
        if (full && !(distance < nearest.back().distance)) continue;
        auto at = std::upper_bound(nearest.begin(), nearest.end(), distance,
                                   [](double d, const Kept& k) { return d < k.distance; });
        nearest.insert(at, Kept{distance, std::isnan(sum) ? infinity : sum, i});
        if (nearest.size() > static_cast<std::size_t>(kNeighbours)) nearest.pop_back();
    }

    PoseVotes votes;
    for (const auto& kept : nearest) ++votes[packed.classes[packed.class_of[kept.sample]]];
    return votes;
}

}  // namespace velquin
