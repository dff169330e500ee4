/*
 * Makes the pose sample files from drawn photographs of people and judges how well
 * nearest-neighbour voting tells their classes apart. make_sample_files draws each family's rows
 * from a seed, drops the photographs that look like stillness, then numbers the rest and renders
 * them as text. check_sample_files asks samples to be read by their neighbours with themselves
 * left out, and write_if_accepted touches the disk only once that check passes. run chooses
 * between writing and checking. Text and poses must stay in step: a pose is parsed back from its
 * own rounded row, so the check judges what a reader of the file gets.
 */
#include "pose_samples.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <ostream>

#include "core/errors.hpp"
#include "pose_classes.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::pose_samples {

namespace {

constexpr int kNeighbours = PoseClassification::kNeighbours;
// A reading counts as confident when at least this many of the ten nearest samples are of the
// sample's own class.
constexpr int kConfidentVotes = 8;
// The votes an idle sample keeps among its nearest samples of the mode. Against a step on the
// spot it keeps them all: a step holds its key down, so a false one walks the player on.
constexpr int kIdleVotes = 7;
constexpr int kIdleVotesAgainstSteps = 10;
// A class is reported as mixed up with another when at least this share of its asked samples read
// as the other: 40 of 600 is reported, 20 of 600 is not.
constexpr double kInseparableShare = 0.05;
// The most samples asked per class. The step is 1 + rows / 600, so 599 rows are all asked, 600
// rows give step 2 and 300 asked, and 1300 rows give step 3 and 434 asked.
constexpr int kAsked = 600;

// Gives the same number on every platform and run, which std::hash does not promise; the random
// seeds are mixed from it, so a change here changes every drawn row. The loop takes unsigned chars
// so that bytes above 127 are not sign-extended.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The rounding here is part of the sample: x and y keep two decimals and z four. parse_row must be
// able to read back whatever this writes.
std::string format_row(const std::string& name, const Points& points) {
    std::string row = name;
    char field[32];
    for (const V3& p : points) {
        std::snprintf(field, sizeof field, ",%.2f,%.2f,%.4f", p.x, p.y, p.z);
        row += field;
    }
    return row + "\n";
}

// Reads the 99 numbers after the name, which must itself hold no comma. Number i belongs to
// landmark i / 3 and axis i % 3, so i = 5 is the z of landmark 1. The newline at the end is left
// unread.
PoseArray parse_row(const std::string& row) {
    PoseArray points(33);
    const char* at = row.data() + row.find(',');
    const char* end = row.data() + row.size();
    for (std::size_t i = 0; i < 99; ++i) {
        ++at;  // the comma
        auto [next, ec] = std::from_chars(at, end, points[i / 3][i % 3]);
        if (ec != std::errc()) throw ValueError({"Not a number in a generated row:", row});
        at = next;
    }
    return points;
}

// Draws until the whole person is inside the frame.
Points draw_photograph(Random& r, const Family& family) {
    // Body, pose and camera are all drawn anew on each attempt, and a refused attempt still uses
    // up random numbers. The order of the draws is part of the result: swapping two of them
    // changes every row made from the same seed.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const Body body = draw_body(r);
        const Pose pose = family.draw(r, body);
        const Camera camera = draw_camera(r, body, family.framing);
        if (auto shot = photograph(posed_points(body, pose), body, camera, r); shot && (!family.seen || family.seen(*shot)))
            return *shot;
    }
    throw RuntimeError({"No photograph of", family.name, "fits the frame"});
}

// One mode's samples side by side: each embedding's 63 numbers weighted as the classifier
// weighs them (z a fifth), and its class.
struct Flat {
    // Samples lie end to end, 63 numbers each, and sample i starts at i * 63. This holds only
    // while every embedding added has 21 rows of three and each add also appends one class.
    std::vector<double> values;
    std::vector<std::size_t> pose_class;
    std::size_t size() const { return pose_class.size(); }
    // The pointer is good only until the next add, which may move the storage.
    const double* at(std::size_t i) const { return values.data() + i * kValues; }
    void add(const PoseArray& embedding, std::size_t pose_class_) {
        // With the weight already in the stored numbers, a plain Euclidean distance is the
        // weighted one: a difference of 10 in z counts as 2.
        for (const auto& row : embedding)
            for (int a = 0; a < 3; ++a) values.push_back((a == 2 ? 0.2 : 1.0) * row[a]);
        pose_class.push_back(pose_class_);
    }
    static constexpr std::size_t kValues = 63;
};

// The distance, or any number above `bound` once the distance is sure to be above it.
double distance_within(const double* a, const double* b, double bound) {
    // An infinite bound stays infinite when squared, so the full distance is then always computed.
    const double bound_squared = bound * bound;
    double sum = 0.0;
    // The 63 numbers go in seven blocks of nine, with the bound tested after each block rather
    // than after each number.
    for (std::size_t k = 0; k < Flat::kValues; k += 9) {
        for (std::size_t m = k; m < k + 9; ++m) {
            const double d = a[m] - b[m];
            sum += d * d;
        }
        // The sum can only grow, so the distance is already settled as too far. With a bound of 5
        // and a sum of 36 after two blocks the result is 6, even if the whole distance is 9. Such
        // a value may be compared with the bound but must not be used as a distance.
        if (sum > bound_squared) return std::sqrt(sum);
    }
    return std::sqrt(sum);
}

// The 10 nearest samples so far (or fewer), nearest first, ties to the earlier sample.
struct NearestTen {
    std::vector<std::pair<double, std::size_t>> kept;
    // A full list refuses a distance equal to its last one, so samples must be offered in rising
    // order of index for ties to go to the earlier sample.
    void offer(double d, std::size_t j) {
        if (kept.size() == static_cast<std::size_t>(kNeighbours) && !(d < kept.back().first)) return;
        // Pairs compare by distance first and index second, which keeps equal distances in index
        // order. The list may hold eleven for a moment, until the last is dropped.
        kept.insert(std::upper_bound(kept.begin(), kept.end(), std::make_pair(d, j)), {d, j});
        if (kept.size() > static_cast<std::size_t>(kNeighbours)) kept.pop_back();
    }
    std::vector<std::size_t> classes(const Flat& flat) const {
        std::vector<std::size_t> out;
        for (const auto& [d, j] : kept) out.push_back(flat.pose_class[j]);
        return out;
    }
};

// The 10 nearest samples of `flat` to `query` (or fewer), nearest first; `skip` leaves one out.
NearestTen nearest_ten(const Flat& flat, const double* query, std::size_t skip) {
    // To leave no sample out, pass the number of samples as `skip`, which no index reaches.
    NearestTen ten;
    const double infinity = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < flat.size(); ++j) {
        if (j == skip) continue;
        const bool full = ten.kept.size() == static_cast<std::size_t>(kNeighbours);
        // Until ten are kept the bound is infinite, as each distance must be exact to be sorted.
        // After that, one cut short lies above the tenth and is refused by offer.
        ten.offer(distance_within(flat.at(j), query, full ? ten.kept.back().first : infinity), j);
    }
    return ten;
}

std::vector<std::size_t> nearest_classes(const Flat& flat, const double* query, std::size_t skip) {
    return nearest_ten(flat, query, skip).classes(flat);
}

// Puts a single query through the same weighting as the samples, so that the two can be compared.
// The class 0 is only a filler. The result must outlive any pointer taken from it.
Flat flat_of(const PoseArray& embedding) {
    Flat f;
    f.add(embedding, 0);
    return f;
}

// The class with the most votes; between equal counts, the one with the nearer sample.
std::size_t winner(const std::vector<std::size_t>& nearest, std::size_t classes, int* votes_for = nullptr,
                   std::size_t own = 0) {
    // `nearest` must not be empty, since its first entry is the starting choice, and each class in
    // it must be below `classes`.
    std::vector<int> votes(classes, 0);
    for (std::size_t c : nearest) ++votes[c];
    std::size_t best = nearest.front();
    // Going nearest first and replacing only on strictly more votes settles ties: for the classes
    // 2, 1, 1, 2 both have two votes and 2 stays, having the nearest sample.
    for (std::size_t c : nearest)
        if (votes[c] > votes[best]) best = c;
    // These are the votes of `own`, whether or not it won.
    if (votes_for) *votes_for = votes[own];
    return best;
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values, so 1, 2, 3, 4 gives 3, and no values give 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// The map hands over its entries in name order and the sort is stable, so equal counts stay
// alphabetical and the printed report does not vary.
std::vector<std::pair<std::string, int>> ranked(const std::map<std::string, int>& counts) {
    std::vector<std::pair<std::string, int>> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

// For display only: 0.9996 prints as 100.0%, while thresholds are compared with the unrounded
// share.
std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

}  // namespace

namespace {

// A row before it is numbered, as numbers are given only once the look-alikes are gone.
struct Row {
    std::string name;  // the family's, less its number
    Points points;
    int draw;          // a photograph and its mirror image share it
};

// Leaves out the photographs of an exercise state that look like stillness to the camera, with
// their mirror images: those that, left out themselves, would read as idle (their nearest samples
// of the mode hold as many idle ones as of their own state), and those among the nearest samples
// of an idle photograph that would not read as idle with seven votes or more (a step on the spot:
// that would not read as idle with all ten). Where an exercise and stillness look alike, the
// samples say stillness, since a missed repetition costs less than a key the person did not ask
// for. squat_up, standing in a squat's stance, is idle as the camera sees it: no shipped mode
// reads it, so it takes no part. bicep_curl_down is standing with the arms hanging, which idle
// leaves to it: only the first rule thins it.
void leave_out_lookalikes(const std::string& mode, std::map<std::string, std::vector<Row>>& rows) {
    const FullBodyPoseEmbedder embed;
    std::vector<std::string> names;
    Flat flat;
    // The row behind each sample of `flat`, at the same index. The pointers lead into the lists of
    // `rows`, so nothing may be erased until the last one has been used.
    std::vector<const Row*> of;
    for (auto& [key, list] : rows) {
        // The match must be at the start of the key: "no_equipment/idle" contains "equipment/" but
        // does not belong to that mode.
        if (key.rfind(mode + "/", 0) != 0 || key == mode + "/squat_up") continue;
        names.push_back(key.substr(mode.size() + 1));
        for (const Row& row : list) {
            // Embeds the row as it will be written, rounding included, so that the choice made
            // here holds for the file.
            flat.add(embed(parse_row(format_row(row.name, row.points))), names.size() - 1);
            of.push_back(&row);
        }
    }
    const auto idle = std::find(names.begin(), names.end(), "idle");
    if (idle == names.end()) return;
    const auto idle_class = static_cast<std::size_t>(idle - names.begin());
    // Draw numbers are gathered first and erased at the end, so every photograph is judged against
    // the full set and the order of the loop does not matter.
    std::set<int> out;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const std::size_t own_class = flat.pose_class[i];
        // Only the sample itself is left out; its mirror image may still be among the ten.
        const NearestTen ten = nearest_ten(flat, flat.at(i), i);
        if (own_class == idle_class) {
            int others = 0, steps = 0;
            for (const auto& [d, j] : ten.kept) {
                others += flat.pose_class[j] != idle_class;
                steps += names[flat.pose_class[j]].rfind("walking_", 0) == 0;
            }
            // With seven votes needed, three neighbours of other classes are allowed and a fourth
            // is too many. For steps none is allowed, so a single one is too many.
            const bool too_many = others > kNeighbours - kIdleVotes;
            const bool too_many_steps = steps > kNeighbours - kIdleVotesAgainstSteps;
            // The idle photograph stays and its neighbours go. A bicep_curl_down still counts
            // among the others: three samples of another exercise and one of it make four, and the
            // three are dropped.
            for (const auto& [d, j] : ten.kept) {
                const std::string& name = names[flat.pose_class[j]];
                if (flat.pose_class[j] == idle_class || name == "bicep_curl_down") continue;
                if (too_many || (too_many_steps && name.rfind("walking_", 0) == 0)) out.insert(of[j]->draw);
            }
            continue;
        }
        int own = 0, idles = 0;
        for (const auto& [d, j] : ten.kept) {
            own += flat.pose_class[j] == own_class;
            idles += flat.pose_class[j] == idle_class;
        }
        // A tie goes to idle: five own and five idle drops the photograph, while four own, three
        // idle and three of a third class keeps it.
        if (idles >= own) out.insert(of[i]->draw);
    }
    // A photograph and its mirror image carry one draw number, so both go, even when they sit in
    // the lists of two classes.
    for (auto& [key, list] : rows)
        if (key.rfind(mode + "/", 0) == 0 && key != mode + "/squat_up")
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Row& row) { return out.contains(row.draw); }),
                       list.end());
}

}  // namespace

std::vector<SampleFile> make_sample_files(std::uint64_t seed) {
    const auto& classes = pose_classes();
    // Finds the class of the same mode that is filled with this one's mirror images, or the end
    // when there is none and the images stay in the class itself.
    auto mirrored_by = [&](const PoseClass& source) {
        return std::find_if(classes.begin(), classes.end(), [&](const PoseClass& c) {
            return c.mode == source.mode && c.mirror_class == source.name;
        });
    };
    // Rows by class, in the order they are written.
    std::map<std::string, std::vector<Row>> rows;
    // Runs on through all families and both modes, so that a draw number marks one photograph and
    // its mirror image and nothing else.
    int draws_made = 0;
    for (const PoseClass& pose_class : classes) {
        if (pose_class.families.empty()) continue;
        const auto other = mirrored_by(pose_class);
        // The reference stays good while rows for the other side's class are added below, because
        // a std::map does not move its elements on insertion.
        auto& own = rows[pose_class.mode + "/" + pose_class.name];
        for (const Family& family : pose_class.families) {
            // Each family draws from its own numbers: another family's rows change none of its.
            Random random(seed ^ fnv1a(pose_class.mode + "/" + pose_class.name + "/" + family.name));
            // Without a mirror class each draw gives two rows here, so 80 rows take 40 draws, and
            // an odd 81 also ends at 80. With one, each draw gives one row to either class, so 80
            // rows take 80 draws and both classes get 80.
            const int draws = other == classes.end() ? family.rows / 2 : family.rows;
            for (int i = 0; i < draws; ++i) {
                const Points shot = draw_photograph(random, family);
                const int draw = draws_made++;
                own.push_back({family.name, shot, draw});
                if (other == classes.end()) {
                    own.push_back({family.name, mirrored(shot), draw});
                } else {
                    std::string name = family.name;
                    // The family's name must contain its class's name: family a_low of class a
                    // becomes b_low for class b. Without it, find returns npos and replace throws
                    // std::out_of_range.
                    name.replace(name.find(pose_class.name), pose_class.name.size(), other->name);
                    rows[other->mode + "/" + other->name].push_back({name, mirrored(shot), draw});
                }
            }
        }
    }
    // Must come before the rows are numbered and rendered, so that the dropped ones leave no gaps
    // in the numbers and no text behind.
    for (const char* mode : {"no_equipment", "equipment"}) leave_out_lookalikes(mode, rows);
    std::vector<SampleFile> files;
    // Walks the class table again because the map is sorted by key, and the files are to follow
    // the table's order.
    for (const PoseClass& pose_class : classes) {
        SampleFile file{pose_class.mode, pose_class.name, "", {}};
        int row = 0;
        for (const Row& r : rows[pose_class.mode + "/" + pose_class.name]) {
            char number[16];
            // Counting starts at _001 and runs on through all families of the class, so two rows
            // of a file never share a number.
            std::snprintf(number, sizeof number, "_%03d", ++row);
            const std::string line = format_row(r.name + number, r.points);
            file.text += line;
            file.poses.push_back(parse_row(line));
        }
        files.push_back(std::move(file));
    }
    return files;
}

CheckResult check_sample_files(const std::vector<SampleFile>& files, const std::vector<Candidates>& shipped,
                               std::uint64_t probe_seed) {
    const FullBodyPoseEmbedder embed;
    CheckResult result;
    std::vector<std::string> modes;
    for (const auto& f : files)
        if (std::find(modes.begin(), modes.end(), f.mode) == modes.end()) modes.push_back(f.mode);

    for (const std::string& mode : modes) {
        std::vector<const SampleFile*> classes;
        Flat samples;
        for (const auto& f : files) {
            if (f.mode != mode) continue;
            // A class's number is its place in `classes`, which is why its samples are added
            // before the class itself is appended.
            for (const auto& pose : f.poses) samples.add(embed(pose), classes.size());
            classes.push_back(&f);
        }
        // The shipped modes that read these samples, each voting among its candidates only.
        std::vector<const Candidates*> sets;
        for (const auto& c : shipped)
            if (c.exercise_mode == mode) sets.push_back(&c);
        // in[s][c] is nonzero when shipped mode s has class c among its candidates.
        std::vector<std::vector<char>> in(sets.size(), std::vector<char>(classes.size()));
        for (std::size_t s = 0; s < sets.size(); ++s)
            for (std::size_t c = 0; c < classes.size(); ++c) in[s][c] = sets[s]->classes.contains(classes[c]->pose_class);
        auto votes_in = [&](std::size_t s, std::size_t c) { return in[s][c] != 0; };

        const std::size_t n = samples.size();
        std::vector<ClassFigures> figures(classes.size());
        // Indexed by shipped mode, then class. Accuracy and confidence are counts in here and
        // become shares only when copied into the result.
        std::vector<std::vector<ModeFigures>> through(sets.size(), std::vector<ModeFigures>(classes.size()));
        std::vector<std::vector<double>> pairs(classes.size()), same(classes.size()), other(classes.size());
        std::vector<std::map<std::string, int>> read_as(classes.size());
        std::vector<int> right(classes.size()), confident(classes.size());
        std::vector<int> rows(classes.size());
        for (std::size_t i = 0; i < n; ++i) ++rows[samples.pose_class[i]];
        for (std::size_t c = 0; c < classes.size(); ++c) {
            figures[c].mode = mode;
            figures[c].pose_class = classes[c]->pose_class;
            figures[c].rows = rows[c];
            // A negative distance means that no sample of another class has been met yet.
            figures[c].closest_other = -1.0;
        }
        // `seen` counts every sample of a class as it passes, `asked` only those used, and the
        // shares below are divided by `asked`.
        std::vector<int> seen(classes.size()), asked(classes.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t c = samples.pose_class[i];
            // Each class's figures from at most some 600 of its samples, evenly spread over it,
            // and pairs within a class likewise, so that large classes stay quick.
            if (seen[c]++ % (1 + rows[c] / kAsked) != 0) continue;
            ++asked[c];
            // Thins the pairs measured for the spread: 1000 rows give stride 3, and a pair counts
            // when the sum of its two indices divides by 3.
            const std::size_t stride = 1 + static_cast<std::size_t>(rows[c]) / 400;
            NearestTen all;
            std::vector<NearestTen> in_set(sets.size());
            double nearest_same = -1.0, nearest_other = -1.0;
            const double infinity = std::numeric_limits<double>::infinity();
            // The distance a new sample must beat to enter a list, infinite while the list has
            // fewer than ten.
            auto tenth = [&](const NearestTen& ten) {
                return ten.kept.size() == static_cast<std::size_t>(kNeighbours) ? ten.kept.back().first : infinity;
            };
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i) continue;
                const std::size_t cj = samples.pose_class[j];
                // Only as far as some figure still needs: the rest of a distance counts for none.
                const bool pair = cj == c && j > i && (i + j) % stride == 0;
                // The bound is the largest limit of all the figures this distance may enter. With
                // an overall tenth of 12, a nearest of 9 and a shipped mode's tenth of 20 it is
                // 20; a smaller one could let that mode's list take a distance cut short.
                double bound = std::max(tenth(all), cj == c ? (nearest_same < 0 ? infinity : nearest_same)
                                                            : (nearest_other < 0 ? infinity : nearest_other));
                for (std::size_t s = 0; s < sets.size(); ++s)
                    if (votes_in(s, c) && votes_in(s, cj)) bound = std::max(bound, tenth(in_set[s]));
                // A pair's distance goes into the median whatever its size, so it must be computed
                // to the end.
                const double d = distance_within(samples.at(i), samples.at(j), pair ? infinity : bound);
                all.offer(d, j);
                for (std::size_t s = 0; s < sets.size(); ++s)
                    if (votes_in(s, c) && votes_in(s, cj)) in_set[s].offer(d, j);
                if (cj == c) {
                    if (pair) pairs[c].push_back(d);
                    if (nearest_same < 0 || d < nearest_same) nearest_same = d;
                } else if (nearest_other < 0 || d < nearest_other) {
                    nearest_other = d;
                    if (figures[c].closest_other < 0 || d < figures[c].closest_other) {
                        figures[c].closest_other = d;
                        figures[c].closest_class = classes[cj]->pose_class;
                    }
                }
            }
            int own_votes = 0;
            // Here every class of the mode votes; the loop over the shipped modes below repeats
            // the vote among each one's candidates.
            const std::size_t won = winner(all.classes(samples), classes.size(), &own_votes, c);
            ++read_as[c][classes[won]->pose_class];
            right[c] += won == c;
            confident[c] += own_votes >= kConfidentVotes;
            if (nearest_same >= 0) same[c].push_back(nearest_same);
            if (nearest_other >= 0) other[c].push_back(nearest_other);
            for (std::size_t s = 0; s < sets.size(); ++s) {
                // A class that is not a candidate is never asked through this mode, and its zero
                // count keeps it out of the result later.
                if (!votes_in(s, c)) continue;
                int votes = 0;
                const std::size_t read = winner(in_set[s].classes(samples), classes.size(), &votes, c);
                ModeFigures& m = through[s][c];
                ++m.asked;
                m.accuracy += read == c;
                m.confident += votes >= kConfidentVotes;
            }
        }
        for (std::size_t c = 0; c < classes.size(); ++c) {
            ClassFigures& f = figures[c];
            // A class without samples keeps the default shares instead of dividing by zero.
            if (asked[c] > 0) {
                f.accuracy = static_cast<double>(right[c]) / asked[c];
                f.confident = static_cast<double>(confident[c]) / asked[c];
            }
            f.spread = median(pairs[c]);
            f.nearest_same = median(same[c]);
            f.nearest_other = median(other[c]);
            f.read_as = ranked(read_as[c]);
            for (const auto& [name, count] : f.read_as)
                if (name != f.pose_class && count >= kInseparableShare * asked[c]) {
                    // The names are put in alphabetical order so that a pair confused in both
                    // directions is listed once.
                    const std::string pair = std::min(name, f.pose_class) + " / " + std::max(name, f.pose_class);
                    if (std::find(result.inseparable.begin(), result.inseparable.end(), mode + ": " + pair) ==
                        result.inseparable.end())
                        result.inseparable.push_back(mode + ": " + pair);
                }
            result.classes.push_back(std::move(f));
        }
        for (std::size_t s = 0; s < sets.size(); ++s)
            for (std::size_t c = 0; c < classes.size(); ++c) {
                // Works on a copy, turning its counts into shares: 570 right of 600 asked becomes
                // 0.95.
                ModeFigures m = through[s][c];
                if (m.asked == 0) continue;
                m.mode = sets[s]->mode;
                m.pose_class = classes[c]->pose_class;
                m.rows = rows[c];
                m.accuracy /= m.asked;
                m.confident /= m.asked;
                result.modes.push_back(m);
            }

        for (const Probe& probe : probes()) {
            if (probe.mode != mode) continue;
            ProbeFigures figures_of_probe{mode, probe.description, {}, probe.family.rows};
            // Each probe is seeded from its own description, so adding or reordering probes does
            // not change what the others draw.
            Random random(probe_seed ^ fnv1a(mode + "/" + probe.description));
            std::map<std::string, int> probe_read;
            for (int i = 0; i < probe.family.rows; ++i) {
                const std::string line = format_row(probe.family.name, draw_photograph(random, probe.family));
                const Flat e = flat_of(embed(parse_row(line)));
                // The probe is not among the samples, so n is passed to leave none out. `e` is a
                // named variable because the query pointer leads into its storage.
                ++probe_read[classes[winner(nearest_classes(samples, e.at(0), n), classes.size())]->pose_class];
            }
            figures_of_probe.read_as = ranked(probe_read);
            // Only the most frequent reading decides, and between equal counts the alphabetically
            // first. The finding is reported and does not affect acceptance.
            if (!figures_of_probe.read_as.empty() && figures_of_probe.read_as.front().first != probe.state)
                result.inseparable.push_back(mode + ": " + probe.description + " (" + probe.state +
                                             ", not among the samples) / " + figures_of_probe.read_as.front().first);
            result.probes.push_back(std::move(figures_of_probe));
        }
    }
    // Acceptance rests on the accuracies through the shipped modes alone. One class below the
    // limit refuses the whole set, and an empty list of figures passes.
    result.accepted = std::all_of(result.modes.begin(), result.modes.end(),
                                  [](const ModeFigures& m) { return m.accuracy >= kLeastAccuracy; });
    return result;
}

void print_check(const CheckResult& result, std::ostream& out) {
    char line[256];
    std::string mode;
    for (const auto& c : result.classes) {
        // The heading is printed whenever the mode changes, which relies on the classes of a mode
        // standing together, as check_sample_files leaves them.
        if (c.mode != mode) {
            mode = c.mode;
            out << "\n" << mode << "\n";
            std::snprintf(line, sizeof line, "  %-16s %4s %9s %9s %7s %8s %8s %8s  %s\n", "class", "rows", "leave-1", "8+ votes",
                          "spread", "nearest", "other", "closest", "closest class");
            out << line;
        }
        std::snprintf(line, sizeof line, "  %-16s %4d %9s %9s %7.1f %8.1f %8.1f %8.1f  %s\n", c.pose_class.c_str(), c.rows,
                      percent(c.accuracy).c_str(), percent(c.confident).c_str(), c.spread, c.nearest_same,
                      c.nearest_other, c.closest_other, c.closest_class.c_str());
        out << line;
    }
    out << "\nThrough the shipped modes' candidates (each class voting only among them), leaving each sample out:\n";
    std::snprintf(line, sizeof line, "  %-26s %-16s %5s %9s %9s\n", "mode", "class", "rows", "leave-1", "8+ votes");
    out << line;
    for (const auto& m : result.modes) {
        std::snprintf(line, sizeof line, "  %-26s %-16s %5d %9s %9s\n", m.mode.c_str(), m.pose_class.c_str(), m.rows,
                      percent(m.accuracy).c_str(), percent(m.confident).c_str());
        out << line;
    }
    out << "\nRead as, leaving each sample out:\n";
    for (const auto& c : result.classes) {
        out << "  " << c.mode << " " << c.pose_class << ":";
        for (const auto& [name, count] : c.read_as) out << " " << name << " " << count;
        out << "\n";
    }
    for (const auto& p : result.probes) {
        out << "  " << p.mode << " " << p.description << " (" << p.draws << " draws, not among the samples):";
        for (const auto& [name, count] : p.read_as) out << " " << name << " " << count;
        out << "\n";
    }
    out << "\nPairs the embedding cannot separate:" << (result.inseparable.empty() ? " none" : "") << "\n";
    for (const auto& pair : result.inseparable) out << "  " << pair << "\n";
}

bool write_if_accepted(const std::vector<SampleFile>& files, const std::vector<Candidates>& shipped,
                       const std::filesystem::path& folder, std::ostream& out) {
    // The whole set is checked and reported before the first file is opened, so a refused set
    // leaves the folder as it was.
    const CheckResult result = check_sample_files(files, shipped);
    print_check(result, out);
    if (!result.accepted) {
        out << "\nNot written: through a mode's candidates, a class's leave-one-out accuracy is below "
            << percent(kLeastAccuracy) << ":";
        for (const auto& m : result.modes)
            if (m.accuracy < kLeastAccuracy) out << " " << m.mode << "/" << m.pose_class << " " << percent(m.accuracy);
        out << "\n";
        return false;
    }
    out << "\n";
    for (const auto& f : files) {
        const std::filesystem::path path = folder / f.mode / (f.pose_class + ".csv");
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the line ends as they are in the text, giving the same bytes on every
        // platform. An existing file is replaced.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << f.text;
        // Closing flushes what is still buffered, so the test after it also catches a failure in
        // that last write. Files written before a failure stay on disk.
        file.close();
        if (!file) throw RuntimeError({"Cannot write", path.string()});
        out << "wrote " << path.string() << " (" << f.poses.size() << " rows)\n";
    }
    return true;
}

std::vector<SampleFile> read_sample_files(const std::filesystem::path& folder) {
    const FullBodyPoseEmbedder embed;
    std::vector<SampleFile> files;
    for (const char* mode : {"no_equipment", "equipment"}) {
        const auto samples =
            read_pose_sample_files(list_pose_sample_files(folder / mode, std::nullopt), embed);
        std::vector<std::string> names;
        for (const PoseClass& c : pose_classes())
            if (c.mode == mode) names.push_back(c.name);
        // Classes found in the folder but missing from the table are still checked; they follow
        // the known ones in alphabetical order, each listed once.
        std::vector<std::string> others;
        for (const auto& sample : samples)
            if (std::find(names.begin(), names.end(), sample.class_name) == names.end() &&
                std::find(others.begin(), others.end(), sample.class_name) == others.end())
                others.push_back(sample.class_name);
        std::sort(others.begin(), others.end());
        names.insert(names.end(), others.begin(), others.end());
        for (const auto& name : names) {
            // The text stays empty: these files are for checking, which reads only the poses, and
            // are not fit to be passed to write_if_accepted.
            SampleFile file{mode, name, "", {}};
            for (const auto& sample : samples)
                if (sample.class_name == name) file.poses.push_back(sample.landmarks);
            // A class of the table with no samples in the folder is left out, not kept as an empty
            // one.
            if (!file.poses.empty()) files.push_back(std::move(file));
        }
    }
    return files;
}

std::vector<Candidates> shipped_candidates() {
    std::vector<Candidates> out;
    for (const auto& m : pose_tables::body_modes()) out.push_back({m.name, m.exercise_mode, m.candidates});
    return out;
}

namespace {

// Turns one mode's poses into the classifier's own samples, embedding each anew. The class name
// fills both text fields, so the rows' names are not carried over.
std::vector<PoseSample> samples_of(const std::vector<SampleFile>& files, const std::string& mode) {
    const FullBodyPoseEmbedder embed;
    std::vector<PoseSample> samples;
    for (const auto& f : files)
        if (f.mode == mode)
            for (const auto& pose : f.poses) samples.emplace_back(f.pose_class, pose, f.pose_class, embed(pose));
    return samples;
}

}  // namespace

// Returns 0 when the files were written or the check passed, 1 when they were refused, the check
// failed or an Error was caught, and 2 for wrong arguments.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunOptions& options) {
    const char* usage = "usage: pose_samples <pose sample folder> | --check [<pose sample folder>]\n";
    // A request for help wins wherever it stands among the arguments, before they are checked.
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
        args.end()) {
        out << usage;
        return 0;
    }
    const bool check = !args.empty() && args[0] == "--check";
    const std::size_t folders = args.size() - (check ? 1 : 0);
    // An argument with a leading dash is not taken for a folder, so a mistyped option prints the
    // usage instead of creating a folder of that name.
    const bool bad_folder = folders == 1 && args.back().rfind('-', 0) == 0;
    if (folders > 1 || (!check && folders == 0) || bad_folder) {
        err << usage;
        return 2;
    }
    try {
        set_data_path(options.data.string());
        const std::vector<Candidates> shipped = shipped_candidates();
        if (!check) return write_if_accepted(make_sample_files(), shipped, args[0], out) ? 0 : 1;
        // Without a folder, the check runs on freshly generated samples and writes nothing.
        const std::vector<SampleFile> files = folders ? read_sample_files(args[1]) : make_sample_files();
        const CheckResult result = check_sample_files(files, shipped);
        print_check(result, out);
        out << "\nThe tables, with people made apart from this tool, through the shipped modes (the samples\n"
               "are tuned against the first family; the second only confirms):\n";
        pose_tables::Tables tables(
            std::make_shared<PoseClassification>(samples_of(files, "no_equipment"), samples_of(files, "equipment")),
            options.sizes);
        bool kept = true;
        for (const auto family : pose_tables::Tables::families())
            for (const auto& part : pose_tables::Tables::parts()) {
                const auto figures = tables.run(part, family);
                pose_tables::print_figures(figures, out);
                // The loop goes on after a figure out of bounds, so the report is complete even
                // when the result is already a failure.
                for (const auto& f : figures) kept = kept && f.within_bound();
            }
        // Both judgements must hold: the leave-one-out accuracies of the samples and the bounds of
        // every table.
        return result.accepted && kept ? 0 : 1;
    } catch (const Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velquin::pose_samples
