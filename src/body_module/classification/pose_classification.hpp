#pragma once
// Exercise states by nearest-neighbour vote against stored pose samples: the sample files, the
// pose embedding that makes poses of any size and place comparable, and the classifier.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "body_module/classification/classification_smoothing.hpp"
#include "core/primitive.hpp"

namespace velquin {

// One point: x, y, z.
using PoseRow = std::array<float, 3>;
// At least 33 rows in the embedder's point order; later rows count only for the pose size.
using PoseArray = std::vector<PoseRow>;

// The folder of the pose sample folders: data/ml_models/body of the data folder.
std::filesystem::path pose_samples_dir();

class FullBodyPoseEmbedder {
public:
    FullBodyPoseEmbedder();

    // The 21 difference vectors of the normalised pose (the 19 between shoulders, elbows, hips,
    // knees and ankles, then the two forearms); the argument is not changed.
    // IndexError when the array has fewer than 33 rows.
    PoseArray operator()(const PoseArray& landmarks) const;
    // The same into `embedding`, with `normalised` for the step between; both keep their room.
    void embed(const PoseArray& landmarks, PoseArray& normalised, PoseArray& embedding) const;

    // Centred on the hip midpoint, divided by the pose size, times 100.
    PoseArray _normalisation(const PoseArray& landmarks) const;
    void _normalise_into(const PoseArray& landmarks, PoseArray& out) const;
    // The larger of torso length x factor and the farthest point's distance from the hips (x, y).
    float _get_pose_size(const PoseArray& landmarks, float torso_size_factor) const;
    PoseArray _convert_to_vector(const PoseArray& landmarks) const;
    void _convert_into(const PoseArray& landmarks, PoseArray& out) const;
    PoseRow _get_average(const PoseArray& landmarks, const std::string& name_from,
                         const std::string& name_to) const;
    PoseRow _get_distance_by_name(const PoseArray& landmarks, const std::string& name_from,
                                  const std::string& name_to) const;
    // to - from.
    static PoseRow _get_distance(const PoseRow& lmk_from, const PoseRow& lmk_to);

    const float _torso_size_factor = 2.5F;
    const std::vector<std::string> _landmark_names;

private:
    const PoseRow& _point(const PoseArray& landmarks, const std::string& name) const;
};

struct PoseSample {
    PoseSample(std::string name_, PoseArray landmarks_, std::string class_name_,
               PoseArray embedding_)
        : name(std::move(name_)),
          landmarks(std::move(landmarks_)),
          class_name(std::move(class_name_)),
          embedding(std::move(embedding_)) {}
    std::string name;
    PoseArray landmarks;
    std::string class_name;
    PoseArray embedding;
};

class PoseClassification {
public:
    static constexpr int kNeighbours = 10;

    // Loads the samples of "no_equipment", then of "equipment". used_exercises: file stems to
    // read (all .csv files when none). FileNotFoundError for a missing mode folder, ValueError
    // for a malformed row; no classifier is made then.
    explicit PoseClassification(const std::optional<NameSet>& used_exercises = std::nullopt);
    // Over samples already read (the sample generator's check of its own output); prints nothing.
    PoseClassification(std::vector<PoseSample> no_equipment, std::vector<PoseSample> equipment);

    // Votes of the 10 nearest samples of the current exercise mode whose class is in
    // used_primitives; "idle" is added to that very set first. Without a set every sample of
    // the mode is a candidate.
    PoseVotes operator()(const PoseArray& pose_landmarks, NameSet* used_primitives = nullptr) const;
    // The same votes into `votes`, for a set that holds "idle" already (it is not changed), on
    // buffers kept from call to call: a warm call takes nothing from the heap.
    void vote(const PoseArray& pose_landmarks, const NameSet* used_primitives, VoteList& votes) const;

    std::vector<PoseSample> load_samples(const std::string& exercise_mode,
                                         const FullBodyPoseEmbedder& pose_embedder,
                                         const std::optional<NameSet>& used_exercises);

    FullBodyPoseEmbedder _pose_embedder;
    std::vector<PoseSample> _no_equipment_pose_samples;
    std::vector<PoseSample> _equipment_pose_samples;
    std::vector<std::string> selected_pose_classes;
    std::vector<std::string> selected_pose_classes_calibrated;

private:
    // One mode's embeddings side by side as weighted floats, with their coordinates along the
    // few directions in which the samples differ most: the distance along those alone is never
    // more than the whole distance, so it rules most samples out cheaply; the rest are swept at
    // single precision, and only the few that may be among the ten nearest are ranked exactly.
    // Made again whenever the mode's sample list is not the one they were made from.
    struct Packed {
        const PoseSample* first = nullptr;
        std::size_t count = 0;
        std::size_t rows = 0;  // per embedding; 0 when the embeddings differ in size
        std::size_t stride = 0;  // floats per sample: rows * 3 rounded up to a multiple of 8
        std::vector<float> weighted;
        std::vector<std::string> classes;
        std::vector<std::size_t> class_of;
        std::vector<double> directions;  // kDirections rows of rows * 3, orthonormal
        std::vector<float> along;        // per sample, its kDirections coordinates
        static constexpr std::size_t kDirections = 16;
    };
    const Packed& _packed(const std::vector<PoseSample>& samples, Packed& packed) const;
    // What one call works on, kept between calls (per thread).
    struct Scratch;
    static Scratch& _scratch();
    // The samples and packed sums of the current exercise mode, and the pose's embedding into
    // the scratch.
    struct Chosen {
        const std::vector<PoseSample>& samples;
        const Packed& packed;
    };
    Chosen _choose_and_embed(const PoseArray& pose_landmarks, Scratch& scratch) const;
    void _count_votes(const Chosen& chosen, const NameSet* used_primitives, Scratch& scratch, VoteList& votes) const;
    // The candidates (used[class]) that may be among the ten nearest to the embedding, into
    // scratch.near; none when the packed sums cannot tell.
    static void _may_be_nearest(const Packed& packed, Scratch& scratch);
    mutable Packed _no_equipment_packed, _equipment_packed;
};

struct PoseSampleFile {
    std::filesystem::path path;
    std::string stem;  // the name less ".csv"; its class is this less every "_calibrated"
};

// The ".csv" files of one mode's folder, in listing order; only those whose stem is in
// used_exercises when it is given. FileNotFoundError when the folder is not there.
std::vector<PoseSampleFile> list_pose_sample_files(const std::filesystem::path& folder,
                                                   const std::optional<NameSet>& used_exercises);
// Their rows in order, embedded. ValueError naming the file and row for a malformed row.
std::vector<PoseSample> read_pose_sample_files(const std::vector<PoseSampleFile>& files,
                                               const FullBodyPoseEmbedder& pose_embedder);

// The weighted distance between two embeddings (x and y count fully, z a fifth).
double embedding_distance(const PoseArray& a, const PoseArray& b);

}  // namespace velquin
