/*
 * Keeps a text behind one shared_ptr and compares, hashes and formats it through view(), so the
 * results depend on its characters and not on which buffer holds them. The constructors keep the
 * rule the rest builds on: an empty text holds no buffer. A default-constructed value, one emptied
 * by a move and one built from "" are therefore the same null state.
 */
#pragma once
// Immutable, reference-counted text: copies share one buffer, so ids and labels handed between
// records cost a counter increment instead of an allocation.

#include <compare>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zelvo {

class SharedString {
public:
    SharedString() noexcept = default;
    SharedString(std::string_view text)  // NOLINT(google-explicit-constructor): texts convert freely
        : data_(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}
    // text must not be null: its length is found by scanning for the terminating zero.
    SharedString(const char* text) : SharedString(std::string_view(text)) {}  // NOLINT
    SharedString(std::string&& text)                                          // NOLINT
        : data_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

    // The view points into the shared buffer, so it must not outlive the last SharedString holding
    // it.
    std::string_view view() const noexcept { return data_ ? std::string_view(*data_) : std::string_view(); }
    operator std::string_view() const noexcept { return view(); }  // NOLINT
    const char* c_str() const noexcept { return data_ ? data_->c_str() : ""; }
    std::string str() const { return std::string(view()); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return view().empty(); }

    // Number of holders of the buffer (0 for the empty text, which has none).
    long use_count() const noexcept { return data_.use_count(); }

    // Copies match on the pointer alone; equal texts built separately have different buffers and
    // need the character comparison.
    friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
        return a.data_ == b.data_ || a.view() == b.view();
    }
    friend bool operator==(const SharedString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const SharedString& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }

private:
    std::shared_ptr<const std::string> data_;
};

}  // namespace zelvo

template <>
struct fmt::formatter<zelvo::SharedString> : fmt::formatter<std::string_view> {
    auto format(const zelvo::SharedString& s, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(s.view(), ctx);
    }
};

template <>
struct std::hash<zelvo::SharedString> {
    // Must agree with operator==, so the characters are hashed, not the pointer.
    std::size_t operator()(const zelvo::SharedString& s) const noexcept {
        return std::hash<std::string_view>{}(s.view());
    }
};
