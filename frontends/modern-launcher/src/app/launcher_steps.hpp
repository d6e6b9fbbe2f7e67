#pragma once
// Two small steps that the files of the Launcher's implementation share.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::launcher::app::internal {

// `index` moved by `delta` around a list of `count` entries (count above 0).
inline std::size_t wrap(std::size_t index, int delta, std::size_t count) {
    const auto n = static_cast<long long>(count);
    const auto next = (static_cast<long long>(index) + delta) % n;
    return static_cast<std::size_t>(next < 0 ? next + n : next);
}

inline std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += texts[i];
    }
    return out;
}

}  // namespace zelvo::launcher::app::internal
