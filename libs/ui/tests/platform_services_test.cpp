// The fake file dialogs, the refusal of the Qt dialogs without a QApplication, and opening addresses.

#include <gtest/gtest.h>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"
#include "zelvo/ui/qt_file_dialog.hpp"

namespace zelvo::ui {
namespace {

// Requests wait in a queue until answer() is called; each call settles the oldest one, with open
// and save requests sharing one order.
TEST(FileDialogs, FakeAnswersPathCancelAndErrorInOrder) {
    HeadlessHarness h({50, 50});
    FakeFileDialogs dialogs(h.app());
    std::vector<DialogAnswer> answers;
    auto record = [&](DialogAnswer a, App&) { answers.push_back(std::move(a)); };
    dialogs.open_file({"Open", "/roms", {}}, record);
    dialogs.save_file({"Save", "/dumps", "a.bin"}, record);
    dialogs.open_file({"Open", {}, {}}, record);
    EXPECT_EQ(dialogs.pending(), 3u);
    // Only the save request lands in saved, though three requests are pending.
    ASSERT_EQ(dialogs.saved.size(), 1u);
    EXPECT_EQ(dialogs.saved[0].suggested_name, "a.bin");
    EXPECT_TRUE(dialogs.answer(std::optional(std::filesystem::path("/roms/a.sfc"))));
    // An empty optional is a successful answer meaning cancelled, so it arrives through value() as
    // nullopt, while a failure arrives through error().
    EXPECT_TRUE(dialogs.answer(std::optional<std::filesystem::path>()));
    EXPECT_TRUE(dialogs.answer(std::unexpected(std::string("no dialog"))));
    // With all three requests settled, a fourth answer returns false and runs no callback, so
    // answers stays at three.
    EXPECT_FALSE(dialogs.answer(std::optional<std::filesystem::path>()));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].value(), std::filesystem::path("/roms/a.sfc"));
    EXPECT_EQ(answers[1].value(), std::nullopt);
    EXPECT_EQ(answers[2].error(), "no dialog");
}

TEST(FileDialogs, QtDialogsWithoutAWidgetApplicationAnswerAnError) {
    HeadlessHarness h({50, 50});  // a QGuiApplication only
    QtFileDialogs dialogs(h.app());
    // The outer optional tells a callback that never ran from one that ran with an error.
    std::optional<DialogAnswer> answer;
    dialogs.open_file({"Open", {}, {}}, [&](DialogAnswer a, App&) { answer = std::move(a); });
    // Nothing runs the event loop in between, so the callback must have run before open_file
    // returned.
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), no_widget_application_text);
    EXPECT_EQ(dialogs.current(), nullptr);
}

TEST(OpenUrl, TestPlatformRecordsAndQtRefusesAMalformedAddress) {
    HeadlessHarness h({50, 50});
    EXPECT_TRUE(h.platform().open_url("https://artwork.zelvo.dev/account").has_value());
    // Once set, this text makes open_url fail, yet the address is still recorded, so opened_urls
    // ends with both.
    h.platform().open_url_error = "no browser";
    auto failed = h.platform().open_url("https://example.org/");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "no browser");
    EXPECT_EQ(h.platform().opened_urls,
              (std::vector<std::string>{"https://artwork.zelvo.dev/account", "https://example.org/"}));
    QtPlatform qt;
    // The space inside the host name makes this address invalid.
    auto refused = qt.open_url("https://exa mple.org/");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Not a web address: https://exa mple.org/");
}

}  // namespace
}  // namespace zelvo::ui
