#pragma once
// What the player's tests share: one QApplication over a private data directory, artwork cache
// and an unreachable artwork service; the demo ROMs; and a watcher that answers modal dialogs.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::player::testing {

// The folders the test program's environment points at.
QString data_folder();
QString cache_folder();

// The bytes of a file; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const QString& path);
QByteArray read_file(const QString& path);

// Why a running core cannot be made from the demo ROM of a system (0 SNES, 1 GBA), or nothing
// when it can.
std::optional<std::string> core_unavailable(int system);

// Puts a wheel logo for the ROM into the artwork cache, so its banner loads without the network;
// returns false when the ROM cannot be inspected.
bool seed_wheel(int system, const QString& rom_path, const QImage& logo);
// A 400×200 opaque logo.
QImage sample_logo();

// Turns the Qt event loop (paints, layouts, queued signals and timers) until `done` holds.
::testing::AssertionResult process_events_until(const std::function<bool()>& done, std::string_view what);
// The window on screen, within the tests' bound rather than QTest's five seconds.
bool wait_exposed(QWidget* window);

struct ModalRecord {
    QString title;
    QString text;
};

// While alive, answers every modal dialog that opens: records its title and text, then runs
// `answer` on it (default: reject, which closes message boxes).
class ModalAnswerer {
public:
    // Only dialogs for which `match` answers true are taken (all when it is empty).
    explicit ModalAnswerer(std::function<void(QDialog*)> answer = {}, std::function<bool(QDialog*)> match = {});
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    const std::vector<ModalRecord>& seen() const { return seen_; }

private:
    std::function<void(QDialog*)> answer_;
    std::function<bool(QDialog*)> match_;
    std::vector<ModalRecord> seen_;
    QTimer timer_;
    QPointer<QDialog> last_;
};

}  // namespace zelvo::player::testing
