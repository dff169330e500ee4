#include "pose_samples.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>

#include "core/errors.hpp"
#include "pose_classes.hpp"

namespace velquin::pose_samples {

namespace {

constexpr int kNeighbours = PoseClassification::kNeighbours;
constexpr int kConfidentVotes = 8;
constexpr double kInseparableShare = 0.05;

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string format_row(const std::string& name, const Points& points) {
    std::string row = name;
    char field[32];
    for (const V3& p : points) {
        std::snprintf(field, sizeof field, ",%.2f,%.2f,%.4f", p.x, p.y, p.z);
        row += field;
    }
    return row + "\n";
}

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
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const Body body = draw_body(r);
        const Pose pose = family.draw(r, body);
        const Camera camera = draw_camera(r, body, family.framing);
        if (auto shot = photograph(posed_points(body, pose), body, camera, r)) return *shot;
    }
    throw RuntimeError({"No photograph of", family.name, "fits the frame"});
}

struct Embedded {
    std::size_t pose_class;
    PoseArray embedding;
};

// The classes of the 10 nearest samples (or fewer), nearest first; `skip` leaves one out.
std::vector<std::size_t> nearest_classes(const std::vector<Embedded>& samples, const PoseArray& embedding,
                                         std::size_t skip) {
    std::vector<std::pair<double, std::size_t>> d;
    d.reserve(samples.size());
    for (std::size_t j = 0; j < samples.size(); ++j)
        if (j != skip) d.emplace_back(embedding_distance(samples[j].embedding, embedding), j);
    const std::size_t k = std::min<std::size_t>(kNeighbours, d.size());
    std::partial_sort(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k), d.end());
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < k; ++i) out.push_back(samples[d[i].second].pose_class);
    return out;
}

// The class with the most votes; between equal counts, the one with the nearer sample.
std::size_t winner(const std::vector<std::size_t>& nearest, std::size_t classes, int* votes_for = nullptr,
                   std::size_t own = 0) {
    std::vector<int> votes(classes, 0);
    for (std::size_t c : nearest) ++votes[c];
    std::size_t best = nearest.front();
    for (std::size_t c : nearest)
        if (votes[c] > votes[best]) best = c;
    if (votes_for) *votes_for = votes[own];
    return best;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

std::vector<std::pair<std::string, int>> ranked(const std::map<std::string, int>& counts) {
    std::vector<std::pair<std::string, int>> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

}  // namespace

std::vector<SampleFile> make_sample_files(std::uint64_t seed) {
    const auto& classes = pose_classes();
    auto mirrored_by = [&](const PoseClass& source) {
        return std::find_if(classes.begin(), classes.end(), [&](const PoseClass& c) {
            return c.mode == source.mode && c.mirror_class == source.name;
        });
    };
    // Rows by class, as (row name less its number, points), in the order they are written.
    std::map<std::string, std::vector<std::pair<std::string, Points>>> rows;
    for (const PoseClass& pose_class : classes) {
        if (pose_class.families.empty()) continue;
        Random random(seed ^ fnv1a(pose_class.mode + "/" + pose_class.name));
        const auto other = mirrored_by(pose_class);
        auto& own = rows[pose_class.mode + "/" + pose_class.name];
        for (const Family& family : pose_class.families) {
            const int draws = other == classes.end() ? family.rows / 2 : family.rows;
            for (int i = 0; i < draws; ++i) {
                const Points shot = draw_photograph(random, family);
                own.emplace_back(family.name, shot);
                if (other == classes.end()) {
                    own.emplace_back(family.name, mirrored(shot));
                } else {
                    std::string name = family.name;
                    name.replace(name.find(pose_class.name), pose_class.name.size(), other->name);
                    rows[other->mode + "/" + other->name].emplace_back(name, mirrored(shot));
                }
            }
        }
    }
    std::vector<SampleFile> files;
    for (const PoseClass& pose_class : classes) {
        SampleFile file{pose_class.mode, pose_class.name, "", {}};
        int row = 0;
        for (const auto& [name, points] : rows[pose_class.mode + "/" + pose_class.name]) {
            char number[16];
            std::snprintf(number, sizeof number, "_%03d", ++row);
            const std::string line = format_row(name + number, points);
            file.text += line;
            file.poses.push_back(parse_row(line));
        }
        files.push_back(std::move(file));
    }
    return files;
}

CheckResult check_sample_files(const std::vector<SampleFile>& files, std::uint64_t probe_seed) {
    const FullBodyPoseEmbedder embed;
    CheckResult result;
    std::vector<std::string> modes;
    for (const auto& f : files)
        if (std::find(modes.begin(), modes.end(), f.mode) == modes.end()) modes.push_back(f.mode);

    for (const std::string& mode : modes) {
        std::vector<const SampleFile*> classes;
        std::vector<Embedded> samples;
        for (const auto& f : files) {
            if (f.mode != mode) continue;
            for (const auto& pose : f.poses) samples.push_back({classes.size(), embed(pose)});
            classes.push_back(&f);
        }
        const std::size_t n = samples.size();
        std::vector<double> d(n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i; j < n; ++j)
                d[i * n + j] = d[j * n + i] = embedding_distance(samples[i].embedding, samples[j].embedding);

        for (std::size_t c = 0; c < classes.size(); ++c) {
            ClassFigures figures;
            figures.mode = mode;
            figures.pose_class = classes[c]->pose_class;
            figures.closest_other = -1.0;
            std::map<std::string, int> read_as;
            std::vector<double> pairs, same, other;
            int right = 0, confident = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (samples[i].pose_class != c) continue;
                ++figures.rows;
                int own_votes = 0;
                const std::size_t won = winner(nearest_classes(samples, samples[i].embedding, i), classes.size(),
                                               &own_votes, c);
                ++read_as[classes[won]->pose_class];
                right += won == c;
                confident += own_votes >= kConfidentVotes;
                double nearest_same = -1.0, nearest_other = -1.0;
                for (std::size_t j = 0; j < n; ++j) {
                    if (j == i) continue;
                    const double dij = d[i * n + j];
                    if (samples[j].pose_class == c) {
                        if (j > i) pairs.push_back(dij);
                        if (nearest_same < 0 || dij < nearest_same) nearest_same = dij;
                    } else if (nearest_other < 0 || dij < nearest_other) {
                        nearest_other = dij;
                        if (figures.closest_other < 0 || dij < figures.closest_other) {
                            figures.closest_other = dij;
                            figures.closest_class = classes[samples[j].pose_class]->pose_class;
                        }
                    }
                }
                if (nearest_same >= 0) same.push_back(nearest_same);
                if (nearest_other >= 0) other.push_back(nearest_other);
            }
            if (figures.rows > 0) {
                figures.accuracy = static_cast<double>(right) / figures.rows;
                figures.confident = static_cast<double>(confident) / figures.rows;
            }
            figures.spread = median(pairs);
            figures.nearest_same = median(same);
            figures.nearest_other = median(other);
            figures.read_as = ranked(read_as);
            for (const auto& [name, count] : figures.read_as)
                if (name != figures.pose_class && count >= kInseparableShare * figures.rows) {
                    const std::string pair = std::min(name, figures.pose_class) + " / " + std::max(name, figures.pose_class);
                    if (std::find(result.inseparable.begin(), result.inseparable.end(), mode + ": " + pair) ==
                        result.inseparable.end())
                        result.inseparable.push_back(mode + ": " + pair);
                }
            result.classes.push_back(std::move(figures));
        }

        for (const Probe& probe : probes()) {
            if (probe.mode != mode) continue;
            ProbeFigures figures{mode, probe.description, {}, probe.family.rows};
            Random random(probe_seed ^ fnv1a(mode + "/" + probe.description));
            std::map<std::string, int> read_as;
            for (int i = 0; i < probe.family.rows; ++i) {
                const std::string line = format_row(probe.family.name, draw_photograph(random, probe.family));
                const PoseArray e = embed(parse_row(line));
                ++read_as[classes[winner(nearest_classes(samples, e, n), classes.size())]->pose_class];
            }
            figures.read_as = ranked(read_as);
            if (!figures.read_as.empty() && figures.read_as.front().first != probe.state)
                result.inseparable.push_back(mode + ": " + probe.description + " (" + probe.state +
                                             ", not among the samples) / " + figures.read_as.front().first);
            result.probes.push_back(std::move(figures));
        }
    }
    result.accepted = std::all_of(result.classes.begin(), result.classes.end(),
                                  [](const ClassFigures& c) { return c.accuracy >= kLeastAccuracy; });
    return result;
}

void print_check(const CheckResult& result, std::ostream& out) {
    char line[256];
    std::string mode;
    for (const auto& c : result.classes) {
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

bool write_if_accepted(const std::vector<SampleFile>& files, const std::filesystem::path& folder, std::ostream& out) {
    const CheckResult result = check_sample_files(files);
    print_check(result, out);
    if (!result.accepted) {
        out << "\nNot written: a class's leave-one-out accuracy is below " << percent(kLeastAccuracy) << ":";
        for (const auto& c : result.classes)
            if (c.accuracy < kLeastAccuracy) out << " " << c.mode << "/" << c.pose_class << " " << percent(c.accuracy);
        out << "\n";
        return false;
    }
    out << "\n";
    for (const auto& f : files) {
        const std::filesystem::path path = folder / f.mode / (f.pose_class + ".csv");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << f.text;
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
        std::vector<std::string> others;
        for (const auto& sample : samples)
            if (std::find(names.begin(), names.end(), sample.class_name) == names.end() &&
                std::find(others.begin(), others.end(), sample.class_name) == others.end())
                others.push_back(sample.class_name);
        std::sort(others.begin(), others.end());
        names.insert(names.end(), others.begin(), others.end());
        for (const auto& name : names) {
            SampleFile file{mode, name, "", {}};
            for (const auto& sample : samples)
                if (sample.class_name == name) file.poses.push_back(sample.landmarks);
            if (!file.poses.empty()) files.push_back(std::move(file));
        }
    }
    return files;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const bool check = !args.empty() && args[0] == "--check";
    const std::size_t folders = args.size() - (check ? 1 : 0);
    const bool bad_folder = folders == 1 && args.back().rfind('-', 0) == 0;
    if (folders > 1 || (!check && folders == 0) || bad_folder) {
        err << "usage: pose_samples <pose sample folder> | --check [<pose sample folder>]\n";
        return 2;
    }
    try {
        if (!check) return write_if_accepted(make_sample_files(), args[0], out) ? 0 : 1;
        const CheckResult result = check_sample_files(folders ? read_sample_files(args[1]) : make_sample_files());
        print_check(result, out);
        return result.accepted ? 0 : 1;
    } catch (const Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velquin::pose_samples
