#pragma once
// An immutable list shared by every copy of the record that holds it: a record a core keeps and
// hands out again each frame costs one counter to copy and, while it is the same list, one
// pointer to compare. The list is one allocation, as a vector's would be.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace zelvo::models::debugger {

template <class T>
class SharedList {
public:
    SharedList() noexcept = default;
    SharedList(std::span<const T> items)  // NOLINT(google-explicit-constructor): lists convert freely
        : SharedList(filled(items.size(), [&](std::span<T> out) {
              std::ranges::copy(items, out.begin());
              return items.size();
          })) {}
    SharedList(std::vector<T>&& items)  // NOLINT(google-explicit-constructor)
        : SharedList(filled(items.size(), [&](std::span<T> out) {
              std::ranges::move(items, out.begin());
              return items.size();
          })) {}
    SharedList(const std::vector<T>& items) : SharedList(std::span<const T>(items)) {}  // NOLINT
    SharedList(std::initializer_list<T> items) : SharedList(std::span<const T>(items.begin(), items.size())) {}

    // A list of at most `count` items written in place by `fill`, which returns how many it wrote.
    template <class Fill>
    static SharedList filled(std::size_t count, Fill&& fill) {
        SharedList list;
        if (count == 0) return list;
        std::shared_ptr<T[]> items = std::make_shared<T[]>(count);
        list.size_ = std::min<std::size_t>(fill(std::span<T>(items.get(), count)), count);
        if (list.size_ != 0) list.data_ = std::move(items);
        return list;
    }

    std::span<const T> span() const noexcept { return {data_.get(), size_}; }
    operator std::span<const T>() const noexcept { return span(); }  // NOLINT
    const T* begin() const noexcept { return data_.get(); }
    const T* end() const noexcept { return data_.get() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    const T& front() const noexcept { return data_[0]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    friend bool operator==(const SharedList& a, const SharedList& b) noexcept {
        return (a.data_ == b.data_ && a.size_ == b.size_) || std::ranges::equal(a.span(), b.span());
    }

private:
    std::shared_ptr<const T[]> data_;
    std::size_t size_ = 0;
};

}  // namespace zelvo::models::debugger
