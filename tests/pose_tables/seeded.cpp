// The tables' figures with their own seed and the shipped samples, each with the spread the same
// code gives it over other seeds: the bounds the rows are held at (tables.hpp).
#include <map>
#include <tuple>

#include "pose_tables/tables.hpp"

namespace velquin::pose_tables {

namespace {

struct Row {
    const char* family;
    const char* table;
    const char* mode;
    const char* row;
    double figure;
    double spread;
};

const Row kRows[] = {
#include "pose_tables/seeded_rows.inc"
};

}  // namespace

std::optional<Seeded> seeded(const std::string& family, const std::string& table, const std::string& mode,
                             const std::string& row) {
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    static const std::map<Key, Seeded> rows = [] {
        std::map<Key, Seeded> out;
        for (const Row& r : kRows) out[{r.family, r.table, r.mode, r.row}] = {r.figure, r.spread};
        return out;
    }();
    const auto found = rows.find({family, table, mode, row});
    if (found == rows.end()) return std::nullopt;
    return found->second;
}

}  // namespace velquin::pose_tables
