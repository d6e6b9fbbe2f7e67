/*
 * Records file dialog requests and queues their callbacks, which answer() then serves one at a
 * time, oldest first, whether they open or save.
 */
#include "zelvo/ui/file_dialog.hpp"

namespace zelvo::ui {

void FakeFileDialogs::open_file(OpenFileRequest request, DialogCallback done) {
    opened.push_back(std::move(request));
    pending_.push_back(std::move(done));
}

void FakeFileDialogs::save_file(SaveFileRequest request, DialogCallback done) {
    saved.push_back(std::move(request));
    pending_.push_back(std::move(done));
}

bool FakeFileDialogs::answer(DialogAnswer answer) {
    if (pending_.empty()) return false;
    DialogCallback done = std::move(pending_.front());
    // Removed before it runs, so a callback may ask for another dialog.
    pending_.pop_front();
    app_.update([&](App& app) { done(std::move(answer), app); });
    return true;
}

}  // namespace zelvo::ui
