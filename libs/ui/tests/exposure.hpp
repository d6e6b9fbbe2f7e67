// Waits, by the condition and with the bound that only catches a hang, until a window shown on the display is
// exposed: only then does it present what it is given.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QWindow>

#include "zelvo/test-support/wait.hpp"

namespace zelvo::ui::test {

[[nodiscard]] inline ::testing::AssertionResult wait_exposed(QWindow& window) {
    return test_support::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return window.isExposed();
        },
        "the window's exposure");
}

}  // namespace zelvo::ui::test
