#pragma once
// The object storage of Value: members in insertion order, whose elements never move. A
// reference or pointer to a member (or into it) stays valid until that member is erased, however
// many members are added beside it, so the editors can hand out the document's own records.
// Lookups go through a hash index once an object has more than a handful of members, so reading
// an object of n members costs O(n), not O(n^2).
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace velquin {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class StableOrderedMap {
    static_assert(std::is_same_v<Key, std::string>, "member names are text");
    using Container = std::list<std::pair<const Key, T>, Allocator>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<const Key, T>;
    using allocator_type = Allocator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using pointer = value_type*;
    using const_pointer = const value_type*;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    // Transparent, so the JSON library looks names up without making a std::string.
    using key_compare = std::equal_to<>;

    StableOrderedMap() = default;
    explicit StableOrderedMap(const Allocator& alloc) : items_(alloc) {}
    template <class It>
    StableOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : items_(alloc) {
        insert(first, last);
    }
    StableOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : StableOrderedMap(init.begin(), init.end(), alloc) {}
    StableOrderedMap(const StableOrderedMap& other) : items_(other.items_) { reindex(); }
    // Moving keeps the nodes, so the index stays right.
    StableOrderedMap(StableOrderedMap&&) noexcept = default;
    StableOrderedMap& operator=(const StableOrderedMap& other) {
        if (this != &other) {
            items_ = other.items_;
            reindex();
        }
        return *this;
    }
    StableOrderedMap& operator=(StableOrderedMap&&) noexcept = default;

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cbegin() const noexcept { return items_.cbegin(); }
    const_iterator cend() const noexcept { return items_.cend(); }

    bool empty() const noexcept { return items_.empty(); }
    size_type size() const noexcept { return items_.size(); }
    size_type max_size() const noexcept { return items_.max_size(); }

    void clear() noexcept {
        items_.clear();
        index_.reset();
    }

    template <class K>
    iterator find(const K& key) {
        return locate(view(key));
    }
    template <class K>
    const_iterator find(const K& key) const {
        return const_cast<StableOrderedMap*>(this)->locate(view(key));
    }
    template <class K>
    size_type count(const K& key) const {
        return find(key) == end() ? 0 : 1;
    }

    template <class K>
    T& at(const K& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }
    template <class K>
    const T& at(const K& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }

    // A new name goes to the end; an existing one keeps its place and its value.
    template <class K, class... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
        auto it = locate(view(key));
        if (it != end()) return {it, false};
        items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
        it = std::prev(items_.end());
        if (index_) {
            index_->emplace(std::string_view(it->first), it);
        } else if (items_.size() > kLinearUpTo) {
            reindex();
        }
        return {it, true};
    }

    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key)).first->second;
    }
    template <class K>
    const T& operator[](const K& key) const {
        return at(key);
    }

    std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) emplace(first->first, first->second);
    }

    iterator erase(const_iterator pos) {
        if (index_) index_->erase(std::string_view(pos->first));
        return items_.erase(pos);
    }
    iterator erase(iterator pos) { return erase(const_iterator(pos)); }
    iterator erase(const_iterator first, const_iterator last) {
        while (first != last) first = erase(first);
        return items_.erase(last, last);
    }
    template <class K,
              std::enable_if_t<!std::is_convertible_v<const K&, const_iterator> &&
                                   !std::is_convertible_v<const K&, iterator>,
                               int> = 0>
    size_type erase(const K& key) {
        auto it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }

    void swap(StableOrderedMap& other) noexcept {
        items_.swap(other.items_);
        index_.swap(other.index_);
    }

    // In member order, as the order-keeping map the documents used before.
    friend bool operator==(const StableOrderedMap& a, const StableOrderedMap& b) { return a.items_ == b.items_; }
    friend auto operator<=>(const StableOrderedMap& a, const StableOrderedMap& b) { return a.items_ <=> b.items_; }

private:
    // Up to this many members a linear search is cheaper than keeping an index.
    static constexpr size_type kLinearUpTo = 8;
    using Index = std::unordered_map<std::string_view, iterator>;

    static std::string_view view(const std::string& key) { return key; }
    static std::string_view view(std::string_view key) { return key; }
    static std::string_view view(const char* key) { return key; }

    iterator locate(std::string_view key) {
        if (index_) {
            auto hit = index_->find(key);
            return hit == index_->end() ? items_.end() : hit->second;
        }
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key) return it;
        return items_.end();
    }

    void reindex() {
        if (items_.size() <= kLinearUpTo) {
            index_.reset();
            return;
        }
        index_ = std::make_unique<Index>();
        index_->reserve(items_.size());
        for (auto it = items_.begin(); it != items_.end(); ++it) index_->emplace(std::string_view(it->first), it);
    }

    Container items_;
    std::unique_ptr<Index> index_;
};

}  // namespace velquin
