/*
 * Prepares the process in which the player's tests run and supplies their shared helpers. A global
 * googletest environment points the data and cache folders into one temporary directory, starts
 * the QApplication and stores logos in the artwork cache. The helpers then work on those same
 * folders: they read files, try out a core, and run the event loop until a condition holds or a
 * modal dialog has been answered.
 */
#include "support.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>

#include "zelvo/artwork/disk_cache.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-handle/core_handle.hpp"
#include "zelvo/core-handle/ffi.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::player::testing {

namespace {

// Created on first use, so it is ready whichever caller comes first. It is never deleted, which
// keeps the paths valid until the process ends, teardown included.
QTemporaryDir* root() {
    static QTemporaryDir* dir = new QTemporaryDir();
    return dir;
}

// The environment must be in place before the settings store or the artwork client first look
// at it, and before the application starts.
class PlayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("ZELVO_DATA_DIR", QFile::encodeName(data_folder()).constData(), 1);
        ::setenv("XDG_CACHE_HOME", QFile::encodeName(cache_folder()).constData(), 1);
        // Banner loads must fail at once instead of reaching out to the network.
        ::setenv("ZELVO_ARTWORK_BASE", "http://127.0.0.1:9", 1);
        QDir().mkpath(data_folder());
        QDir().mkpath(cache_folder());
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of SetUp.
        static int argc = 1;
        static char name[] = "zelvo_classic_tests";
        static char* argv[] = {name, nullptr};
        application_ = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Zelvo"));
        QApplication::setOrganizationName(QStringLiteral("Zelvo"));
#if defined(ZELVO_DEMO_SNES)
        // Every ROM the tests list has its logo cached: banner loads never reach for the network.
        seed_wheel(0, QStringLiteral(ZELVO_DEMO_SNES), sample_logo());
        seed_wheel(0, QStringLiteral(ZELVO_BATTERY_SNES), sample_logo());
        seed_wheel(1, QStringLiteral(ZELVO_DEMO_GBA), sample_logo());
#endif
    }
    void TearDown() override {
        // Banner loads end and their pool threads exit (releasing the TLS client's per-thread
        // state) before the leak check looks.
        QThreadPool::globalInstance()->waitForDone();
        delete application_;
        application_ = nullptr;
    }

private:
    QApplication* application_ = nullptr;
};

// Initialised before main, which registers the environment in time for the first test. Googletest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PlayerEnvironment);

}  // namespace

QString data_folder() { return root()->filePath(QStringLiteral("data")); }
QString cache_folder() { return root()->filePath(QStringLiteral("cache")); }

// A file that cannot be opened gives the same empty result as an empty file; core_unavailable and
// other callers cannot tell the two apart.
QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::vector<std::uint8_t> read_bytes(const QString& path) {
    const QByteArray bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// No value means that a core runs; otherwise the text is the reason for skipping. The core is only
// constructed and dropped again, since an exception from its constructor is the answer sought.
std::optional<std::string> core_unavailable(int system) {
#if defined(ZELVO_DEMO_SNES)
    const auto rom = read_bytes(system == 0 ? QStringLiteral(ZELVO_DEMO_SNES) : QStringLiteral(ZELVO_DEMO_GBA));
    if (rom.empty()) return std::string("the demo ROM is not built");
    try {
        const CoreHandle core(system_from_index(static_cast<std::size_t>(system)), rom);
        return std::nullopt;
    } catch (const std::exception& failure) {
        return std::string("no running core for the demo ROM yet: ") + failure.what();
    }
#else
    (void)system;
    return std::string("the demo ROMs are not built in this configuration");
#endif
}

QImage sample_logo() {
    QImage logo(400, 200, QImage::Format_RGB32);
    logo.fill(qRgb(30, 160, 90));
    return logo;
}

// Puts the logo under the folder and file name derived from the ROM's own game key and region; a
// cartridge without a region uses 255. Returns false when the ROM is refused or the image cannot
// be written.
bool seed_wheel(int system, const QString& rom_path, const QImage& logo) {
    auto info = core_factory::inspect_rom(system == 0 ? zelvo::System::Snes : zelvo::System::Gba, read_bytes(rom_path));
    if (!info) return false;
    const std::uint8_t region = info->region ? info->region->tag : 255;
    const auto file = artwork::game_dir(info->game_key()) / ffi::wheel_cache_name(region);
    const QString path = QString::fromStdString(file.string());
    QDir().mkpath(QFileInfo(path).absolutePath());
    return logo.save(path, "PNG");
}

::testing::AssertionResult process_events_until(const std::function<bool()>& done, std::string_view what) {
    return test_support::wait_until(
        [&] {
            // Each round handles pending events for up to 10 ms before the condition is checked,
            // so the wait needs no pause of its own and queued signals can arrive.
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            return done();
        },
        what, {.interval = std::chrono::milliseconds(0)});
}

bool wait_exposed(QWidget* window) {
    return QTest::qWaitForWindowExposed(window, static_cast<int>(test_support::wait_bound.count()));
}

// Looks for an active modal dialog every 10 ms. A timer still fires inside a dialog's own event
// loop, where the code that opened the dialog is blocked.
ModalAnswerer::ModalAnswerer(std::function<void(QDialog*)> answer, std::function<bool(QDialog*)> match)
    : answer_(std::move(answer)), match_(std::move(match)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Remembering the last dialog means it is answered once, even if it is still open at the
        // next tick.
        if (dialog == nullptr || dialog == last_) return;
        // A dialog that does not match is left alone and not remembered, so another answerer can
        // take it.
        if (match_ && !match_(dialog)) return;
        last_ = dialog;
        // Title and text are recorded before the answer runs, because answering may close the
        // dialog.
        ModalRecord record{dialog->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) record.text = box->text();
        seen_.push_back(record);
        if (answer_) {
            answer_(dialog);
        } else {
            dialog->reject();
        }
    });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

}  // namespace zelvo::player::testing
