#pragma once
// A lock-free single-producer single-consumer ring of i16 values. Each side owns one index and
// publishes it with release order after copying its data, so the other side never sees a value
// before it was written.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zelvo::audio {

class SpscRing {
public:
    explicit SpscRing(std::size_t capacity)
        : data_(std::make_unique<std::int16_t[]>(capacity + 1)), size_(capacity + 1) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const noexcept { return size_ - 1; }

    // Producer side: copies as many values as fit and returns their count.
    std::size_t push(std::span<const std::int16_t> values) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t free = (tail + size_ - head - 1) % size_;
        const std::size_t n = std::min(free, values.size());
        const std::size_t first = std::min(n, size_ - head);
        std::copy_n(values.data(), first, data_.get() + head);
        std::copy_n(values.data() + first, n - first, data_.get());
        head_.store((head + n) % size_, std::memory_order_release);
        return n;
    }

    // Consumer side: copies up to out.size() values and returns their count.
    std::size_t pop(std::span<std::int16_t> out) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t available = (head + size_ - tail) % size_;
        const std::size_t n = std::min(available, out.size());
        const std::size_t first = std::min(n, size_ - tail);
        std::copy_n(data_.get() + tail, first, out.data());
        std::copy_n(data_.get(), n - first, out.data() + first);
        tail_.store((tail + n) % size_, std::memory_order_release);
        return n;
    }

    // Either side: a snapshot of the values waiting.
    std::size_t size() const noexcept {
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return (head + size_ - tail) % size_;
    }
    std::size_t free_space() const noexcept { return capacity() - size(); }

private:
    std::unique_ptr<std::int16_t[]> data_;
    std::size_t size_;
    alignas(64) std::atomic<std::size_t> head_{0};  // next slot the producer writes
    alignas(64) std::atomic<std::size_t> tail_{0};  // next slot the consumer reads
};

}  // namespace zelvo::audio
