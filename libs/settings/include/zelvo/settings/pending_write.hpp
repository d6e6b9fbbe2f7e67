#pragma once
// The latest change of one kind a program wants in the settings file (its preferences, the artwork key),
// written off the UI thread one attempt at a time with a bounded wait for the lock. A newer wish replaces one
// not yet written, so successive changes coalesce and the latest wins; a wish stays held until an attempt
// writes it or a newer one replaces it, so a locked file or a failed write loses nothing while the program runs,
// and the close either writes it or says why it could not.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "zelvo/settings/settings.hpp"

namespace zelvo::settings {

class PendingWrite {
public:
    // One try at writing the wish, waiting at most the given time for the lock.
    using Attempt = std::function<WriteResult(LockWait wait)>;

    struct Outcome {
        WriteResult result;
        // A newer wish came while the attempt ran: it is the one to write now, whatever the result.
        bool newer = false;
    };

    // Records the wish in place of any held one. True when no attempt is under way (running, or waiting for a
    // retry after a locked file), so the caller starts one now.
    bool want(Attempt attempt);
    // Runs one attempt of the held wish on the calling thread; attempts never overlap. The attempt stays under
    // way (want answers false) when a newer wish came or the file was locked, for the caller runs it again.
    Outcome attempt(LockWait wait);
    // A wish not written yet.
    bool pending() const;
    // An attempt running or waiting for a retry.
    bool under_way() const;
    // At close: attempts the held wish until it is written or `bound` has passed. None when nothing is left to
    // write; else why the wish is not written.
    std::optional<std::string> finish(std::chrono::milliseconds bound);

private:
    mutable std::mutex mutex_;
    std::mutex attempting_;  // held while an attempt runs, so two never overlap
    std::optional<Attempt> wish_;
    std::uint64_t generation_ = 0;
    bool under_way_ = false;
};

}  // namespace zelvo::settings
