#pragma once
// Tests compare a rendered frame with a picture kept in the source tree. The fresh picture is written to the
// test output first, so a failing or missing kept picture can be looked at and, after review, replaced.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QtGui/QImage>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui::test {

// Antialiased edges and glyphs may differ by a few levels between builds; a changed drawing differs by far more.
// A pixel is off when one of its channels differs by more than `level`; one pixel in `per_off` may be off.
inline ::testing::AssertionResult matches_kept_picture(const QImage& rendered, const std::filesystem::path& kept,
                                                       const std::filesystem::path& fresh, int level = 24,
                                                       int per_off = 500) {
    const QImage img = rendered.convertToFormat(QImage::Format_RGB32);
    std::error_code ec;
    std::filesystem::create_directories(fresh.parent_path(), ec);
    if (!HeadlessHarness::save_png(img, fresh)) return ::testing::AssertionFailure() << "could not write " << fresh;
    QImage golden(QString::fromStdString(kept.string()));
    if (golden.isNull())
        return ::testing::AssertionFailure() << "no kept picture " << kept << "; the rendered one is at " << fresh;
    golden = golden.convertToFormat(QImage::Format_RGB32);
    if (golden.size() != img.size())
        return ::testing::AssertionFailure() << "kept picture is " << golden.width() << "x" << golden.height()
                                             << ", rendered " << img.width() << "x" << img.height() << " at " << fresh;
    int off = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor a = img.pixelColor(x, y), g = golden.pixelColor(x, y);
            if (std::abs(a.red() - g.red()) > level || std::abs(a.green() - g.green()) > level ||
                std::abs(a.blue() - g.blue()) > level)
                ++off;
        }
    if (off > img.width() * img.height() / per_off)
        return ::testing::AssertionFailure()
               << "pixels off the kept picture " << kept << ": " << off << "; the rendered one is at " << fresh;
    return ::testing::AssertionSuccess();
}

}  // namespace zelvo::ui::test
