#pragma once
// A launcher error: the message the user sees, followed by the underlying causes that explain it.

#include <string>
#include <utility>
#include <vector>

namespace zelvo::launcher {

struct Error {
    std::string message;
    std::vector<std::string> causes;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    Error(std::string text, std::string cause) : message(std::move(text)) { causes.push_back(std::move(cause)); }

    // The message and every cause, each cause preceded by ": ".
    std::string text() const {
        std::string out = message;
        for (const auto& cause : causes) out += ": " + cause;
        return out;
    }
};

}  // namespace zelvo::launcher
