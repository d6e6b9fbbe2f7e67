#pragma once
// A game's box-front picture: the artwork service's record for the game names the regional variant;
// the picture comes from the service, else from the public thumbnail repository. Everything from the
// first request to the decoded pixels runs on the background executor; only the result reaches the
// debugger, on the UI thread, through its weak handle.
//
// The service's requests follow no redirect and carry the key; the repository's may follow three, each
// to an https address, and never carry it. Bodies are bounded (metadata_limit, image_limit) and the
// decoder keeps to its edge and pixel limits; a larger or undecodable answer is a failure like a bad
// status, so the fallback is tried. Failures are logged at debug level and are never shown.

#include <memory>
#include <optional>
#include <string>

#include "cover/cover_request.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/ui/app.hpp"

namespace zelvo::debugger::cover {

inline constexpr std::string_view user_agent = "debugger";
inline constexpr std::string_view box_front_kind = "box-front";

// Blocking: the decoded picture, or none when neither address gives one.
std::optional<Image> fetch_box_front(const CoverRequest& request);

// What the download changes in the debugger: its copy of the request (to repeat it after a new key)
// and its shared copy of the core's cartridge panel.
struct CoverState {
    std::optional<CoverRequest> last_request;
    std::shared_ptr<const CartridgePanel> panel;
};

// Hands the picture to the core and replaces the panel copy with a new copy of the core's panel.
void apply_cover(DebugCore& core, CoverState& state, std::shared_ptr<const Image> image);

// Stores the request and starts the download, detached. `reach(T&)` gives the debugger's core and
// cover state (a pointer pair) when the result arrives; a debugger gone by then is left alone.
template <class T, class Reach>
void fetch_cover(ui::Context<T>& cx, CoverState& state, CoverRequest request, Reach reach) {
    state.last_request = request;
    cx.spawn_background([request = std::move(request)] { return fetch_box_front(request); },
                        [reach = std::move(reach)](T& self, std::optional<Image> image, ui::Context<T>& inner) mutable {
                            if (!image) return;
                            auto [core, cover_state] = reach(self);
                            if (core == nullptr || cover_state == nullptr) return;
                            apply_cover(*core, *cover_state, std::make_shared<const Image>(std::move(*image)));
                            inner.notify();
                        })
        .detach();
}

}  // namespace zelvo::debugger::cover
