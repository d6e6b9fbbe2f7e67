#pragma once
// Focus handles: the identity of something that can hold keyboard focus. A handle outlives frames; the element
// that tracks it in a frame is the focusable element. Focus ends when every copy of the handle is dropped.

#include <cstdint>
#include <memory>

namespace zelvo::ui {

class Window;

using FocusId = std::uint64_t;

class FocusHandle {
public:
    FocusHandle();

    FocusId id() const { return state_->id; }
    // Tab order: ascending index, equal indices in frame order. Elements that are not tab stops are skipped.
    FocusHandle& tab_index(int index) {
        state_->tab_index = index;
        return *this;
    }
    FocusHandle& tab_stop(bool stop) {
        state_->tab_stop = stop;
        return *this;
    }
    int get_tab_index() const { return state_->tab_index; }
    bool is_tab_stop() const { return state_->tab_stop; }

    void focus(Window& window) const;
    bool is_focused(const Window& window) const;
    // The focused element is this handle's element or lies inside it.
    bool contains_focused(const Window& window) const;

    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.state_ == b.state_; }

private:
    friend class Window;
    struct State {
        FocusId id;
        int tab_index = 0;
        bool tab_stop = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace zelvo::ui
