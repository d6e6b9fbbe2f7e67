#pragma once
// The two directions of one field list. A unit's section is written once, as a template over
// `Save` and `Load` that names each field with its encoding; `Save` reads the fields of a const
// unit into a `Writer`, `Load` fills them from a `Reader`. The format's lenient and clamping rules
// on load are given beside the field, so the list is the whole description of the section.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/snes/state/codec.hpp"

namespace zelvo::snes::state {

class Save {
public:
    static constexpr bool loading = false;
    explicit Save(Writer& w) noexcept : w_(w) {}

    void byte(std::uint8_t v) { w_.byte(v); }
    // A byte that loads through `rule` (a clamp or a mapping of the stored value).
    template <class T, class Rule>
    void byte(T v, Rule&&) {
        w_.byte(static_cast<std::uint8_t>(v));
    }
    // Written as 0 and loaded as nothing.
    void reserved_byte() { w_.byte(0); }
    // Strict on load: only 0 and 1.
    template <class T>
    void flag(T v) {
        w_.flag(v != 0);
    }
    // 1 is set, every other byte clear.
    void lenient_flag(bool v) { w_.flag(v); }
    // Any byte but 0 is set.
    void nonzero_flag(bool v) { w_.byte(v ? 1 : 0); }
    void u16(std::uint16_t v) { w_.u16(v); }
    void u32(std::uint32_t v) { w_.u32(v); }
    void u64(std::uint64_t v) { w_.u64(v); }
    void i16(std::int16_t v) { w_.i16(v); }
    void i32(std::int32_t v) { w_.i32(v); }
    template <class T>
    void variant(T v, std::uint32_t) {
        w_.variant(static_cast<std::uint32_t>(v));
    }
    void bytes(std::span<const std::uint8_t> v) { w_.bytes(v); }
    void byte_sequence(std::span<const std::uint8_t> v) { w_.byte_sequence(v); }
    // A sequence of words whose length is the unit's own.
    void fixed_words(std::span<const std::uint16_t> v, std::string_view) {
        w_.length(v.size());
        for (const auto word : v) w_.u16(word);
    }
    // Written as its presence, then, if present, through `value`.
    template <class T, class F>
    void optional(const std::optional<T>& v, F&& value) {
        if (!v) {
            w_.absent();
            return;
        }
        w_.present();
        value(*this, *v);
    }
    template <class T, class F>
    void sequence(const std::vector<T>& v, std::size_t, std::size_t, F&& item) {
        w_.length(v.size());
        for (const auto& e : v) item(*this, e);
    }
    // A presence flag that decides which fields follow.
    void tag(bool present) { present ? w_.present() : w_.absent(); }

private:
    Writer& w_;
};

class Load {
public:
    static constexpr bool loading = true;
    explicit Load(Reader& r) noexcept : r_(r) {}

    bool failed() const noexcept { return r_.failed(); }

    void byte(std::uint8_t& v) { v = r_.byte(); }
    template <class T, class Rule>
    void byte(T& v, Rule&& rule) {
        v = rule(r_.byte());
    }
    void reserved_byte() { (void)r_.byte(); }
    template <class T>
    void flag(T& v) {
        v = static_cast<T>(r_.flag());
    }
    void lenient_flag(bool& v) { v = r_.lenient_flag(); }
    void nonzero_flag(bool& v) { v = r_.byte() != 0; }
    void u16(std::uint16_t& v) { v = r_.u16(); }
    void u32(std::uint32_t& v) { v = r_.u32(); }
    void u64(std::uint64_t& v) { v = r_.u64(); }
    void i16(std::int16_t& v) { v = r_.i16(); }
    void i32(std::int32_t& v) { v = r_.i32(); }
    // An enumeration index below `count`.
    template <class T>
    void variant(T& v, std::uint32_t count) {
        v = static_cast<T>(r_.variant(count));
    }
    void bytes(std::span<std::uint8_t> v) { r_.bytes(v); }
    void byte_sequence(std::vector<std::uint8_t>& v) { r_.byte_sequence(v); }
    // Another length than the unit's fails with `wrong_length` once the words are read.
    void fixed_words(std::span<std::uint16_t> v, std::string_view wrong_length) {
        const std::uint64_t words = r_.length();
        // Every word takes at least one byte: a length beyond what is left cannot be met.
        if (!r_.failed() && words > r_.remaining()) r_.fail(message::end_of_buffer);
        for (std::uint64_t i = 0; i < words && !r_.failed(); ++i) {
            const std::uint16_t word = r_.u16();
            if (i < v.size()) v[i] = word;
        }
        if (!r_.failed() && words != v.size()) r_.fail(wrong_length);
    }
    template <class T, class F>
    void optional(std::optional<T>& v, F&& value) {
        v.reset();
        if (!r_.tag()) return;
        value(*this, v.emplace());
    }
    // Never reserves more than `max_reservation` items, nor more than the bytes left could hold
    // at `min_item_bytes` each.
    template <class T, class F>
    void sequence(std::vector<T>& v, std::size_t max_reservation, std::size_t min_item_bytes, F&& item) {
        v.clear();
        const std::uint64_t n = r_.length();
        v.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>({n, max_reservation, r_.remaining() / min_item_bytes})));
        for (std::uint64_t i = 0; i < n && !r_.failed(); ++i) {
            T e{};
            item(*this, e);
            if (!r_.failed()) v.push_back(e);
        }
    }
    void tag(bool& present) { present = r_.tag(); }

private:
    Reader& r_;
};

}  // namespace zelvo::snes::state

// The section's writer and reader over the unit's field list `fields` (a template over `Io` and
// the unit type, const for the writer).
#define ZELVO_SNES_STATE_SECTION(name, Unit, fields) \
    void write_##name(Writer& w, const Unit& unit) { \
        Save io(w);                                  \
        fields(io, unit);                            \
    }                                                \
    void read_##name(Reader& r, Unit& unit) {        \
        Load io(r);                                  \
        fields(io, unit);                            \
    }
