#pragma once
// Name -> value pairs in the order they were first set, for the few names of one frame (a frame's
// primitives, votes, scores). clear() keeps the names' room, so a list filled again with names no
// longer than before takes nothing from the heap.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

template <class T>
class NameValues {
public:
    using Entry = std::pair<std::string, T>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    NameValues() = default;
    NameValues(const NameValues&) = default;
    NameValues& operator=(const NameValues&) = default;
    // The moved-from list is empty.
    NameValues(NameValues&& other) noexcept
        : entries_(std::move(other.entries_)), used_(std::exchange(other.used_, 0)) {}
    NameValues& operator=(NameValues&& other) noexcept {
        entries_ = std::move(other.entries_);
        used_ = std::exchange(other.used_, 0);
        other.entries_.clear();
        return *this;
    }

    const T* find(std::string_view name) const {
        for (std::size_t i = 0; i < used_; ++i)
            if (entries_[i].first == name) return &entries_[i].second;
        return nullptr;
    }
    T* find(std::string_view name) {
        return const_cast<T*>(static_cast<const NameValues&>(*this).find(name));
    }
    // In place when the name is there, else after the others.
    void set(std::string_view name, const T& value) {
        if (T* found = find(name)) {
            *found = value;
        } else if (used_ < entries_.size()) {
            entries_[used_].first.assign(name);
            entries_[used_++].second = value;
        } else {
            entries_.emplace_back(std::string(name), value);
            ++used_;
        }
    }
    void clear() { used_ = 0; }

    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    std::size_t capacity() const { return entries_.capacity(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.begin() + static_cast<std::ptrdiff_t>(used_); }

private:
    // The first used_ entries are the list; those after them keep their names' room.
    std::vector<Entry> entries_;
    std::size_t used_ = 0;
};

}  // namespace velquin
