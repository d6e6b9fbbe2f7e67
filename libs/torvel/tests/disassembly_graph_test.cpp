/*
 * Builds control-flow graphs from small hand-made listings and checks how build_graph cuts them
 * into blocks, which edges it makes and where blocks and route points land. The early tests cover
 * block sizes and flow rules, the middle ones the shapes of parallel edges, self-loops and back
 * edges. The last test draws a larger function from its geometry alone, checks that its routes
 * keep apart and compares the picture with a stored one. A change of spacing can therefore break
 * both the numbers written here and that picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "disassembly_support.hpp"
#include "zelvo/torvel/widgets/disassembly/graph.hpp"

namespace zelvo::torvel::disassembly::graph {
namespace {

using models::debugger::DisasmLine;
using models::debugger::FlowKind;
using models::debugger::Token;
using models::debugger::TokenKind;
using test::line;
using test::twenty_block_function;

// Fixed text metrics make the results independent of installed fonts: an operand character takes
// 8, an annotation character 6 and the mnemonic 36.
constexpr float advance = 8;
constexpr float small_advance = 6;
constexpr float mnemonic = 36;
// Block width with no operands and no annotation: 150 + (20 + 36) + 16.
constexpr float plain_width = 222;

// Every graph in these tests is built here, so all expected widths rest on the same three metrics.
std::shared_ptr<const DisasmGraph> build(const std::vector<DisasmLine>& lines) {
    return build_graph(lines, advance, small_advance, mnemonic);
}

// Keeps the order of g.edges, so a comparison also pins that order. Source blocks and route points
// are left out and need their own checks.
std::vector<std::pair<std::uint64_t, EdgeKind>> targets(const DisasmGraph& g) {
    std::vector<std::pair<std::uint64_t, EdgeKind>> out;
    for (const auto& e : g.edges) out.emplace_back(e.target_block, e.kind);
    return out;
}

TEST(DisasmGraph, EmptyAndSingleLine) {
    const auto empty = build({});
    // An empty listing must still give a graph, because the returned pointer is dereferenced at
    // once.
    EXPECT_TRUE(empty->blocks.empty());
    EXPECT_TRUE(empty->edges.empty());
    const auto one = build({line(0x8000, "nop")});
    ASSERT_EQ(one->blocks.size(), 1u);
    EXPECT_TRUE(one->edges.empty());
    // A block is 16 for each line plus a fixed 32, and the first block starts 24 from the left and
    // the top.
    EXPECT_FLOAT_EQ(one->blocks[0].height, 48);
    EXPECT_FLOAT_EQ(one->blocks[0].width, plain_width);
    EXPECT_FLOAT_EQ(one->blocks[0].x, 24);
    EXPECT_FLOAT_EQ(one->blocks[0].y, 24);
}

TEST(DisasmGraph, BlockWidthCountsOperandAndAnnotationScalars) {
    // Operands "#$12" + ",x" = 6 characters; the annotation is 30 arrows of 3 bytes each.
    DisasmLine l = line(0, "lda", "#$12");
    std::vector<Token> tokens(l.tokens.begin(), l.tokens.end());
    tokens.push_back({SharedString(",x"), TokenKind::Punctuation});
    l.tokens = std::move(tokens);
    std::string arrows;
    // One arrow is a single character in three UTF-8 bytes. Counting bytes would give 90 x 6 + 16
    // = 556 for the annotation part instead of 196.
    for (int i = 0; i < 30; ++i) arrows += "\xE2\x86\x92";
    l = DisasmLine::set_annotation(std::move(l), arrows);
    // The nop line needs only 20 + 36 after its annotation part, so the first line sets the width
    // of the block. Its 196 takes the place of the 150 seen in plain_width.
    const auto g = build({l, line(1, "nop")});
    // (30 x 6 + 16) + (20 + 36 + 6 x 8) + 16 = 196 + 104 + 16.
    EXPECT_FLOAT_EQ(g->blocks[0].width, 316);
    EXPECT_FLOAT_EQ(g->blocks[0].height, 16 * 2 + 32);
}

TEST(DisasmGraph, BlocksAndEdgesFromFlow) {
    struct Case {
        const char* name;
        std::vector<DisasmLine> lines;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;  // first, end line
        std::vector<std::pair<std::uint64_t, EdgeKind>> edges;        // target, kind
    };
    const std::vector<Case> cases{
        {"last line a conditional branch: taken edge, no fall-through",
         {line(0, "nop"), line(1, "bne", "$00", FlowKind::Branch, 0, true)},
         {{0, 2}},
         {{0, EdgeKind::Taken}}},
        {"branch out of the listing: no edge, no block at its target",
         {line(0, "nop"), line(1, "beq", "$40", FlowKind::Branch, 0x40, true), line(2, "nop"),
          line(3, "rts", {}, FlowKind::Return)},
         {{0, 2}, {2, 4}},
         {{1, EdgeKind::NotTaken}}},
        {"conditional return falls through",
         {line(0, "rtn", {}, FlowKind::Return, std::nullopt, true), line(1, "nop")},
         {{0, 1}, {1, 2}},
         {{1, EdgeKind::NotTaken}}},
        {"call before a branch target ends its block with an always edge",
         {line(0, "jsr", "$99", FlowKind::Call, 0x99), line(1, "nop"), line(2, "bra", "$01", FlowKind::Jump, 1)},
         {{0, 1}, {1, 3}},
         {{1, EdgeKind::Always}, {1, EdgeKind::Always}}},
        {"a branch to a doubled address goes to the first line with it",
         {line(5, "nop"), line(5, "nop"), line(6, "bra", "$05", FlowKind::Jump, 5)},
         {{0, 3}},
         {{0, EdgeKind::Always}}},
        {"an unconditional jump has no fall-through",
         {line(0, "jmp", "$02", FlowKind::Jump, 2), line(1, "nop"), line(2, "nop")},
         {{0, 1}, {1, 2}, {2, 3}},
         {{2, EdgeKind::Always}, {2, EdgeKind::Always}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = build(c.lines);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
        for (const auto& b : g->blocks) blocks.emplace_back(b.first_line, b.end_line);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(targets(*g), c.edges);
        for (const auto& e : g->edges) {
            // Guards the front() and back() calls below. Whatever its direction, a route leaves
            // from the bottom border of its source and enters through the top border of its
            // target.
            ASSERT_GE(e.points.size(), 4u);
            const auto& s = g->blocks[e.source_block];
            const auto& t = g->blocks[e.target_block];
            EXPECT_FLOAT_EQ(e.points.front().y, s.y + s.height);
            EXPECT_FLOAT_EQ(e.points.back().y, t.y);
        }
    }
}

TEST(DisasmGraph, ParallelEdgesUseThirdsOfBothBorders) {
    // The branch target is also the next line, so both ways out of block 0 lead to block 1.
    const auto g = build({line(0, "beq", "$01", FlowKind::Branch, 1, true), line(1, "rts", {}, FlowKind::Return)});
    ASSERT_EQ(g->edges.size(), 2u);
    EXPECT_EQ(targets(*g),
              (std::vector<std::pair<std::uint64_t, EdgeKind>>{{1, EdgeKind::Taken}, {1, EdgeKind::NotTaken}}));
    const auto& s = g->blocks[0];
    const auto& t = g->blocks[1];
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& p = g->edges[k].points;
        ASSERT_EQ(p.size(), 4u);
        // Two edges split a border into three equal parts: on a block 240 wide they attach 80 and
        // 160 from its left. Both ends use the same order.
        const float third = static_cast<float>(k + 1) / 3;
        EXPECT_NEAR(p.front().x, s.x + s.width * third, 1e-3);
        EXPECT_NEAR(p.back().x, t.x + t.width * third, 1e-3);
        // Four points make a vertical, a horizontal and a vertical piece, so each end keeps its x
        // until the turn.
        EXPECT_FLOAT_EQ(p[1].x, p[0].x);
        EXPECT_FLOAT_EQ(p[2].x, p[3].x);
    }
}

TEST(DisasmGraph, SelfLoopGoesRoundTheRightOfItsBlock) {
    const auto g =
        build({line(0, "dex"), line(1, "bne", "$00", FlowKind::Branch, 0, true), line(2, "rts", {}, FlowKind::Return)});
    ASSERT_EQ(g->blocks.size(), 2u);
    ASSERT_EQ(g->edges.size(), 2u);
    const auto& b = g->blocks[0];
    const auto& p = g->edges[0].points;
    ASSERT_EQ(p.size(), 6u);
    const float x0 = b.x + b.width / 3;  // first of two outgoing
    const float x1 = b.x + b.width / 2;  // only incoming
    const float bottom = b.y + b.height;
    // The loop goes 10 down, right to 22 beyond the block, up to 10 above it, then back left and
    // down into the top border.
    const float right = b.x + b.width + 22;
    const std::vector<Point> expected{{x0, bottom},      {x0, bottom + 10}, {right, bottom + 10},
                                      {right, b.y - 10}, {x1, b.y - 10},    {x1, b.y}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(p[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(p[i].y, expected[i].y, 1e-3) << i;
    }
}

TEST(DisasmGraph, BackEdgesTakeSuccessiveLanesRightOfTheGraph) {
    const auto g = build({line(0, "nop"), line(1, "nop"), line(2, "beq", "$00", FlowKind::Branch, 0, true),
                          line(3, "beq", "$01", FlowKind::Branch, 1, true), line(4, "nop")});
    ASSERT_EQ(g->blocks.size(), 4u);
    // Measured without the 24 margin that b.x includes; the expected lanes add it back.
    float widest = 0;
    for (const auto& b : g->blocks) widest = std::max(widest, b.x - 24 + b.width);
    std::vector<float> lanes;
    for (const auto& e : g->edges)
        if (g->blocks[e.target_block].y < g->blocks[e.source_block].y) {
            ASSERT_EQ(e.points.size(), 6u);
            EXPECT_FLOAT_EQ(e.points[2].x, e.points[3].x);
            // Points 2 and 3 are the ends of the long vertical piece, so their shared x is the
            // lane.
            lanes.push_back(e.points[2].x);
        }
    // Lanes lie 22 apart, in edge order. With a widest extent of 250 they would be at x 296 and
    // 318.
    EXPECT_EQ(lanes, (std::vector<float>{24 + widest + 22, 24 + widest + 44}));
}

TEST(DisasmGraph, UnconnectedPiecesStackWithTheFirstOnTop) {
    const auto g = build({line(0, "rts", {}, FlowKind::Return), line(1, "rts", {}, FlowKind::Return)});
    ASSERT_EQ(g->blocks.size(), 2u);
    EXPECT_FLOAT_EQ(g->blocks[0].x, 24);
    EXPECT_FLOAT_EQ(g->blocks[1].x, 24);
    EXPECT_FLOAT_EQ(g->blocks[0].y, 24);
    // The second piece starts at 128, which leaves a gap of 56 below the first block.
    EXPECT_FLOAT_EQ(g->blocks[1].y, 24 + 48 + 56);
}

// Routes and blocks only, no text: the picture depends on the geometry alone.
QImage draw(const DisasmGraph& g) {
    float w = 0, h = 0;
    for (const auto& b : g.blocks) {
        w = std::max(w, b.x + b.width);
        h = std::max(h, b.y + b.height);
    }
    // Routes count towards the picture size too, since back edges run to the right of the blocks
    // and would be cut off otherwise.
    for (const auto& e : g.edges)
        for (const auto& p : e.points) w = std::max(w, p.x), h = std::max(h, p.y);
    QImage image(static_cast<int>(w + 24), static_cast<int>(h + 24), QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; without the fill the comparison with the golden
    // picture would not be repeatable.
    image.fill(QColor(0x1e, 0x1e, 0x22));
    QPainter painter(&image);
    for (const auto& b : g.blocks) {
        painter.setPen(QColor(0x88, 0x88, 0x99));
        painter.setBrush(QColor(0x2a, 0x2a, 0x30));
        painter.drawRect(QRectF(b.x, b.y, b.width, b.height));
        // One bar stands for each line of the block, at the same step of 16 that the block height
        // uses.
        for (std::uint64_t r = 0; r < b.end_line - b.first_line; ++r)
            painter.fillRect(QRectF(b.x + 6, b.y + 26 + 16 * static_cast<float>(r), b.width / 2, 10),
                             QColor(0x55, 0x55, 0x66));
    }
    for (const auto& e : g.edges) {
        const QColor colour = e.kind == EdgeKind::Taken      ? QColor(0x4c, 0xc3, 0x5a)
                              : e.kind == EdgeKind::NotTaken ? QColor(0xe0, 0x50, 0x50)
                                                             : QColor(0x60, 0x90, 0xe0);
        painter.setPen(QPen(colour, 1.5));
        for (std::size_t i = 0; i + 1 < e.points.size(); ++i)
            painter.drawLine(QPointF(e.points[i].x, e.points[i].y), QPointF(e.points[i + 1].x, e.points[i + 1].y));
    }
    // Painting has to be finished before the image is handed to the caller.
    painter.end();
    return image;
}

TEST(DisasmGraph, TwentyBlockFunctionMatchesItsGoldenPicture) {
    const auto lines = twenty_block_function();
    const auto g = build(lines);
    ASSERT_EQ(g->blocks.size(), 20u);
    // Every pair of horizontal segments at one height stays apart.
    struct Seg {
        // One horizontal piece of a route, with lo and hi sorted so that its direction doesn't
        // matter.
        float y, lo, hi;
    };
    std::vector<Seg> segs;
    for (const auto& e : g->edges) {
        for (std::size_t i = 0; i + 1 < e.points.size(); ++i) {
            const auto& p = e.points[i];
            const auto& q = e.points[i + 1];
            EXPECT_TRUE(p.x == q.x || p.y == q.y) << "route not orthogonal";
            // Pieces of almost no length are skipped, since they cover nothing that another could
            // overlap.
            if (std::fabs(p.y - q.y) < 0.5f && std::fabs(p.x - q.x) > 0.5f)
                segs.push_back({p.y, std::min(p.x, q.x), std::max(p.x, q.x)});
        }
    }
    for (std::size_t i = 0; i < segs.size(); ++i)
        for (std::size_t j = i + 1; j < segs.size(); ++j)
            if (std::fabs(segs[i].y - segs[j].y) < 0.5f) {
                // Pieces at one height need a gap of at least 6: one ending at x 100 allows the
                // next to start at 106, not at 105.
                EXPECT_TRUE(segs[i].hi <= segs[j].lo - 6 || segs[j].hi <= segs[i].lo - 6)
                    << "overlapping segments at y " << segs[i].y;
            }

    // The new picture is written before the golden one is loaded, so it can be looked at even when
    // the assertion below ends the test. QImage::save doesn't create directories, hence the call
    // before it.
    const QImage image = draw(*g);
    const std::filesystem::path out =
        std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "torvel" / "disasm_graph_20_blocks.png";
    std::filesystem::create_directories(out.parent_path());
    image.save(QString::fromStdString(out.string()));
    const QImage golden(
        QString::fromStdString(std::string(ZELVO_TEST_SOURCE_DIR "/tests/data/disasm_graph_20_blocks.png")));
    ASSERT_FALSE(golden.isNull()) << "golden picture missing; the new one is at " << out;
    // Equality of QImages also depends on their format, and a loaded PNG may have another one, so
    // both sides are converted first.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), golden.convertToFormat(QImage::Format_RGB32))
        << "graph picture differs from the golden one; the new one is at " << out;
}

}  // namespace
}  // namespace zelvo::torvel::disassembly::graph
