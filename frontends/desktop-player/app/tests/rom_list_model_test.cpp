/*
 * Exercises the ROM list from its plain helpers up to the finished model. Sizes and banners are
 * checked on values and images made in memory; scanning is checked on a temporary folder filled
 * with demo ROMs. Rows from the scan then go to set_rows, after which banners arrive
 * asynchronously and banners_settled reports the end of the loads. A test that waits for that
 * signal therefore attaches its spy before it sets the rows. Where the demo ROMs are not built,
 * the folder tests are skipped and the in-memory ones still run.
 */
#include "rom_list_model.hpp"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

namespace {

using zelvo::player::RomEntry;
using zelvo::player::RomListModel;

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

class SizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeText, KibibytesBelowOneMebibyteElseOneDecimal) {
    EXPECT_EQ(RomListModel::size_text(GetParam().bytes).toStdString(), GetParam().text);
}

// The unit is chosen from the byte count and not from the rounded number: 1'048'575 bytes are
// 1023.999 KiB, which rounds to "1024 KiB", while one byte more switches to "1.0 MiB". Zero is a
// plain "0 KiB".
INSTANTIATE_TEST_SUITE_P(Sizes, SizeText,
                         ::testing::Values(SizeCase{1'048'575, "1024 KiB"}, SizeCase{1'048'576, "1.0 MiB"},
                                           SizeCase{2'048, "2 KiB"}, SizeCase{4'194'304, "4.0 MiB"},
                                           SizeCase{0, "0 KiB"}),
                         [](const ::testing::TestParamInfo<SizeCase>& case_info) {
                             // The byte count becomes part of the test's name, such as Bytes2048.
                             // Names within a suite must be unique, so two cases may not share a
                             // byte count.
                             return "Bytes" + std::to_string(case_info.param.bytes);
                         });

TEST(FitBanner, TransparentImageGivesNoBanner) {
    QImage clear(64, 64, QImage::Format_ARGB32);
    clear.fill(qRgba(255, 255, 255, 8));  // alpha 8 is still "nothing there"
    EXPECT_TRUE(RomListModel::fit_banner(clear).isNull());
    EXPECT_TRUE(RomListModel::fit_banner(QImage()).isNull());
}

// The image is 2:1 and the banner 3:1, so the height limits the scale: 32 / 200 = 0.16 gives 400 ×
// 0.16 = 64 columns, and (96 - 64) / 2 = 16 are left free on each side.
TEST(FitBanner, OpaqueWideImageIsFittedAndCentred) {
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(qRgb(200, 10, 10));
    const QImage banner = RomListModel::fit_banner(wide);
    ASSERT_EQ(banner.size(), QSize(96, 32));
    // 64×32 drawn at x = 16.
    EXPECT_EQ(qAlpha(banner.pixel(15, 16)), 0);
    // The picture covers columns 16 to 79. Checking 15 against 16 and 79 against 80 pins both
    // edges, so a shift by a single pixel fails.
    EXPECT_EQ(qAlpha(banner.pixel(16, 16)), 255);
    EXPECT_EQ(qAlpha(banner.pixel(79, 16)), 255);
    EXPECT_EQ(qAlpha(banner.pixel(80, 16)), 0);
}

// Only the crop lets the corners come out opaque. The blue area is already 96×32 and fills the
// banner; the uncropped 300×300 square would shrink to 32×32 in the middle and leave (0, 0) and
// (95, 31) transparent.
TEST(FitBanner, CropsToTheVisiblePixels) {
    QImage sparse(300, 300, QImage::Format_ARGB32);
    sparse.fill(Qt::transparent);
    QPainter painter(&sparse);
    painter.fillRect(100, 100, 96, 32, Qt::blue);  // a 3:1 logo in a large transparent canvas
    // Painting is ended here so that no painter is still active on the image when fit_banner reads
    // it.
    painter.end();
    const QImage banner = RomListModel::fit_banner(sparse);
    ASSERT_EQ(banner.size(), QSize(96, 32));
    EXPECT_EQ(qAlpha(banner.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(banner.pixel(95, 31)), 255);
}

// Builds a fresh folder tree for each test, since googletest makes a new fixture object every
// time. Six files are laid out and four of them belong in the list: the .gba under snes and the
// junk file must be left out.
class RomFolder : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(ZELVO_DEMO_SNES)
        GTEST_SKIP() << "the demo ROMs are not built in this configuration";
#else
        ASSERT_TRUE(dir_.isValid());
        put(QStringLiteral(ZELVO_DEMO_SNES), "roms/snes/GAME.SFC");
        put(QStringLiteral(ZELVO_DEMO_SNES), "roms/snes/sub/deeper/game.smc");
        put(QStringLiteral(ZELVO_BATTERY_SNES), "roms/snes/battery.sfc");
        put(QStringLiteral(ZELVO_DEMO_GBA), "roms/snes/game.gba");  // wrong folder for its system
        put(QStringLiteral(ZELVO_DEMO_GBA), "roms/gba/Demo.GBA");
        // The file is closed, and its bytes flushed, when this local object goes out of scope at
        // the end of SetUp, so the 100 bytes are on disk before a test scans.
        QFile junk(dir_.filePath(QStringLiteral("roms/snes/junk.sfc")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(100, '\x11'));  // refused by the cartridge inspection
#endif
    }
    // QFile::copy neither creates folders nor overwrites a file, so the parent path is made first
    // and each target may be used only once. A failed ASSERT leaves just this function, but the
    // fatal failure keeps googletest from running the test body.
    void put(const QString& from, const char* to) {
        const QString target = dir_.filePath(QString::fromLatin1(to));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(from, target)) << to;
    }
    QString roms() const { return dir_.filePath(QStringLiteral("roms")); }

    QTemporaryDir dir_;
};

TEST_F(RomFolder, ScanFindsEachSystemsFilesCaseInsensitivelyAndRecursively) {
    const auto rows = RomListModel::scan(roms());
    QStringList names;
    for (const RomEntry& row : rows) names << row.file_name;
    // Sorting makes the check independent of the order in which the scan walks the folders. The
    // comparison is case-sensitive, which puts the capitals "Demo.GBA" and "GAME.SFC" ahead of
    // "battery.sfc".
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Demo.GBA"), QStringLiteral("GAME.SFC"), QStringLiteral("battery.sfc"),
                                  QStringLiteral("game.smc")}));
    for (const RomEntry& row : rows) {
        EXPECT_TRUE(QFileInfo(row.path).isAbsolute());
        EXPECT_EQ(row.size, static_cast<std::uint64_t>(QFileInfo(row.path).size()));
        EXPECT_EQ(row.system, row.file_name == QStringLiteral("Demo.GBA") ? 1 : 0);
        EXPECT_FALSE(row.title.isEmpty());
    }
}

TEST_F(RomFolder, MissingFolderGivesNoRows) {
    EXPECT_TRUE(RomListModel::scan(dir_.filePath(QStringLiteral("nowhere"))).isEmpty());
}

TEST_F(RomFolder, ModelAnswersItsColumnsAndRoles) {
    RomListModel model;
    // The spy must exist before set_rows, because it records only what is emitted after its
    // creation. Its count is looked at before waiting further down, as wait() reacts only to a new
    // emission and would miss one that has already happened.
    QSignalSpy settled(&model, &RomListModel::banners_settled);
    model.set_rows(RomListModel::scan(roms()));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 5);
    // A row has no children: asking for the rows below a valid index must give 0, or views would
    // treat the table as a tree.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    const QStringList headers{QStringLiteral("Banner"), QStringLiteral("Title"), QStringLiteral("File"),
                              QStringLiteral("Region"), QStringLiteral("Size")};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // Which file comes first is up to the scan, so the expected values are taken from the entry
    // itself.
    const RomEntry* row = model.entry(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), RomListModel::size_text(row->size));
    EXPECT_EQ(model.data(model.index(0, 4), RomListModel::sort_role).toULongLong(), row->size);
    EXPECT_EQ(model.data(model.index(0, 1), RomListModel::sort_role).toString(), row->title.toCaseFolded());
    EXPECT_EQ(model.data(model.index(0, 3), Qt::ToolTipRole).toString(), row->path);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    // Row 9 is beyond the four rows, and the model must answer with an invalid value instead of
    // reading past its entries.
    EXPECT_FALSE(model.data(model.index(9, 1)).isValid());
    // Every listed ROM has its logo in the artwork cache: each row gets its fitted banner.
    ASSERT_TRUE(settled.count() > 0 || settled.wait(20'000));
    // A row without a banner would yield a null pixmap of size 0×0, so the size check also catches
    // a logo that was not loaded.
    for (int r = 0; r < model.rowCount(); ++r) {
        const QPixmap banner = model.data(model.index(r, 0), Qt::DecorationRole).value<QPixmap>();
        EXPECT_EQ(banner.size(), QSize(96, 32)) << model.entry(r)->file_name.toStdString();
    }
}

TEST(RomListSort, SizesSortByValueAndTitlesIgnoreCase) {
    RomListModel model;
    auto entry = [](const char* title, std::uint64_t size) {
        RomEntry row;
        row.title = QString::fromLatin1(title);
        row.file_name = row.title + QStringLiteral(".sfc");
        row.path = QStringLiteral("/nonexistent/") + row.file_name;
        row.size = size;
        return row;
    };
    // The display texts would sort wrongly: "2.0 MiB" comes before "64 KiB" as text. By value the
    // order is 65'536, 921'600 and 2'097'152 bytes, which is what the sort role has to supply.
    model.set_rows({entry("beta", 2 * 1'048'576), entry("Alpha", 900 * 1024), entry("gamma", 64 * 1024)});
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSortRole(RomListModel::sort_role);
    proxy.sort(RomListModel::ColumnSize, Qt::AscendingOrder);
    EXPECT_EQ(proxy.index(0, 4).data().toString(), QStringLiteral("64 KiB"));
    EXPECT_EQ(proxy.index(1, 4).data().toString(), QStringLiteral("900 KiB"));
    EXPECT_EQ(proxy.index(2, 4).data().toString(), QStringLiteral("2.0 MiB"));
    proxy.sort(RomListModel::ColumnTitle, Qt::AscendingOrder);
    EXPECT_EQ(proxy.index(0, 1).data().toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(proxy.index(1, 1).data().toString(), QStringLiteral("beta"));
    EXPECT_EQ(proxy.index(2, 1).data().toString(), QStringLiteral("gamma"));
}

}  // namespace

namespace {

TEST_F(RomFolder, BannerOfARowThatNowHoldsAnotherFileIsDropped) {
    RomListModel model;
    QSignalSpy settled(&model, &RomListModel::banners_settled);
    model.set_rows(RomListModel::scan(roms()));
    // Replaced before the loads finish: their results name paths the rows no longer hold.
    QVector<RomEntry> others;
    // As many rows as the scan returned, so every old row number still exists and only the path
    // can tell that a late banner belongs to another file.
    for (int r = 0; r < 4; ++r) {
        RomEntry row;
        row.title = QStringLiteral("other %1").arg(r);
        row.path = QStringLiteral("/nonexistent/other-%1.sfc").arg(r);
        others.push_back(row);
    }
    model.set_rows(others);
    while (settled.count() == 0) ASSERT_TRUE(settled.wait(20'000));
    for (int r = 0; r < model.rowCount(); ++r) EXPECT_TRUE(model.entry(r)->banner.isNull()) << r;
}

}  // namespace
