// The BIOS services as programs call them: a test ROM of ours runs a list of SWIs from ARM or
// Thumb state and keeps the registers each returned; the results are checked against values
// computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "test_roms.hpp"
#include "zelvo/gba/bios/bios.hpp"

namespace {

using zelvo::gba::core::GbaCore;
using zelvo::gba::core::testing::core_for;

constexpr std::uint32_t list_address = 0x02000000;
constexpr std::uint32_t results_address = 0x02008000;
constexpr std::uint32_t irq_count_address = 0x0203FF00;
constexpr std::uint32_t caller_state_address = 0x0203FFF0;
constexpr std::uint32_t irq_setup_address = 0x0203FFF4;
constexpr std::uint32_t done_address = 0x0203FFFC;
// Free EWRAM for the services' data.
constexpr std::uint32_t data_address = 0x02010000;

struct Call {
    std::uint32_t service;
    std::uint32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
};

struct Result {
    std::uint32_t r0, r1, r3, irq_count;
};

enum class State { arm, thumb };

class Services : public ::testing::TestWithParam<State> {
protected:
    void SetUp() override {
        core = core_for("services.gba");
        core->bus.write32(caller_state_address, GetParam() == State::thumb ? 1 : 0);
    }

    void put(std::uint32_t address, std::span<const std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            core->bus.write8(address + static_cast<std::uint32_t>(i), bytes[i]);
    }
    std::vector<std::uint8_t> get(std::uint32_t address, std::size_t size) {
        std::vector<std::uint8_t> out(size);
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<std::uint8_t>(core->bus.peek8(address + static_cast<std::uint32_t>(i)));
        return out;
    }

    // Writes the list and runs frames until the program reports it done.
    std::vector<Result> run(const std::vector<Call>& calls, int frame_limit = 60) {
        core->bus.write32(list_address, static_cast<std::uint32_t>(calls.size()));
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::uint32_t at = list_address + 4 + static_cast<std::uint32_t>(i) * 32;
            core->bus.write32(at, calls[i].service);
            core->bus.write32(at + 4, calls[i].r0);
            core->bus.write32(at + 8, calls[i].r1);
            core->bus.write32(at + 12, calls[i].r2);
            core->bus.write32(at + 16, calls[i].r3);
        }
        for (int frame = 0; frame < frame_limit && core->bus.peek32(done_address) == 0; ++frame) core->run_frame();
        EXPECT_EQ(core->bus.peek32(done_address), 1u) << "the service list did not finish";
        std::vector<Result> out;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::uint32_t at = results_address + static_cast<std::uint32_t>(i) * 16;
            out.push_back(
                {core->bus.peek32(at), core->bus.peek32(at + 4), core->bus.peek32(at + 8), core->bus.peek32(at + 12)});
        }
        return out;
    }

    std::unique_ptr<GbaCore> core;
};

std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

TEST_P(Services, DivAndDivArm) {
    struct Case {
        std::int32_t number, denominator;
    };
    const Case cases[] = {{-1234, 10}, {1234, -10}, {7, 7}, {0, 3}, {-7, -2}, {0x7FFFFFFF, 1}, {-0x7FFFFFFF - 1, 3}};
    std::vector<Call> calls;
    for (const Case& c : cases) {
        calls.push_back({0x06, u(c.number), u(c.denominator)});
        calls.push_back({0x07, u(c.denominator), u(c.number)});
    }
    const auto results = run(calls);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::int64_t n = cases[i].number, d = cases[i].denominator;
        const auto q = static_cast<std::int32_t>(n / d);
        const auto r = static_cast<std::int32_t>(n % d);
        for (std::size_t k = 0; k < 2; ++k) {
            const Result& got = results[2 * i + k];
            EXPECT_EQ(got.r0, u(q)) << n << " / " << d << (k ? " (DivArm)" : "");
            EXPECT_EQ(got.r1, u(r)) << n << " % " << d;
            EXPECT_EQ(got.r3, static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(q)))) << n << " / " << d;
        }
    }
}

TEST_P(Services, DivByZeroReturnsInsteadOfHanging) {
    const auto results = run({{0x06, u(-5), 0}, {0x06, 5, 0}});
    EXPECT_EQ(results[0].r0, u(-1));
    EXPECT_EQ(results[0].r1, u(-5));
    EXPECT_EQ(results[1].r0, 1u);
}

TEST_P(Services, Sqrt) {
    const std::uint32_t inputs[] = {0, 1, 2, 3, 4, 15, 16, 99, 100, 65535, 65536, 2u << 30, 0xFFFFFFFF};
    std::vector<Call> calls;
    for (const std::uint32_t v : inputs) calls.push_back({0x08, v});
    const auto results = run(calls);
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        const auto expected = static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(inputs[i]))));
        EXPECT_EQ(results[i].r0, expected) << "sqrt " << inputs[i];
    }
}

// The BIOS polynomial for atan on [-1, 1] in 1.1.14 fixed point, 0x4000 = pi / 2.
std::int32_t arctan(std::int32_t t) {
    static constexpr std::int32_t coefficients[] = {0xA9, 0x390, 0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    const std::int32_t a = -((t * t) >> 14);
    std::int32_t b = coefficients[0];
    for (int i = 1; i < 8; ++i) b = ((b * a) >> 14) + coefficients[i];
    return (t * b) >> 16;
}

std::uint32_t arctan2(std::int32_t x, std::int32_t y) {
    if (x == 0 && y == 0) return 0;
    std::int32_t angle;
    if (std::abs(x) >= std::abs(y)) {
        angle = arctan((y << 14) / x);
        if (x < 0) angle += 0x8000;
    } else {
        angle = arctan((x << 14) / y);
        angle = (y > 0 ? 0x4000 : 0xC000) - angle;
    }
    return static_cast<std::uint32_t>(angle) & 0xFFFF;
}

TEST_P(Services, ArcTan2) {
    struct Point {
        std::int32_t x, y;
    };
    const Point points[] = {{0x4000, 0},      {0, 0x4000},       {-0x4000, 0},      {0, -0x4000},
                            {0x4000, 0x4000}, {-0x2000, 0x1000}, {0x1234, -0x3000}, {-0x3FFF, -0x10},
                            {0x100, 0x3000},  {0x3000, 0x100},   {-0x3000, 0x2FFF}, {0, 0}};
    std::vector<Call> calls;
    for (const Point& p : points) calls.push_back({0x0A, u(p.x), u(p.y)});
    const auto results = run(calls);
    for (std::size_t i = 0; i < std::size(points); ++i) {
        const Point& p = points[i];
        EXPECT_EQ(results[i].r0, arctan2(p.x, p.y)) << p.x << ", " << p.y;
        if (p.x == 0 && p.y == 0) continue;
        // And close to the true angle.
        double angle = std::atan2(static_cast<double>(p.y), static_cast<double>(p.x));
        if (angle < 0) angle += 2 * std::numbers::pi;
        const double expected = angle / (2 * std::numbers::pi) * 65536.0;
        double diff = std::fabs(static_cast<double>(results[i].r0) - expected);
        diff = std::min(diff, 65536.0 - diff);
        EXPECT_LT(diff, 40.0) << p.x << ", " << p.y;
    }
}

// Results the console gives, registers and all (r1 and r3 are part of what programs can see).
struct Documented {
    std::uint32_t r0_in, r1_in;
    std::uint32_t r0, r1, r3;
};

void expect_documented(std::span<const Result> results, std::span<const Documented> table, const char* service) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Documented& d = table[i];
        EXPECT_EQ(results[i].r0, d.r0) << service << " " << std::hex << d.r0_in << ", " << d.r1_in << ": r0";
        EXPECT_EQ(results[i].r1, d.r1) << service << " " << std::hex << d.r0_in << ", " << d.r1_in << ": r1";
        EXPECT_EQ(results[i].r3, d.r3) << service << " " << std::hex << d.r0_in << ", " << d.r1_in << ": r3";
    }
}

TEST_P(Services, DivAndDivArmDocumentedResults) {
    // Number, denominator: quotient toward zero, remainder with the number's sign, |quotient|.
    // A zero denominator returns on the console too, with these registers.
    const Documented table[] = {
        {u(-1234), 10, u(-123), u(-4), 123},
        {7, 2, 3, 1, 3},
        {u(-7), 2, u(-3), u(-1), 3},
        {7, u(-2), u(-3), 1, 3},
        {u(-7), u(-2), 3, u(-1), 3},
        {5, 1, 5, 0, 5},
        {5, u(-1), u(-5), 0, 5},
        {u(-5), 1, u(-5), 0, 5},
        {u(-5), u(-1), 5, 0, 5},
        {0x80000000, 0xFFFFFFFF, 0x80000000, 0, 0x80000000},
        {0x80000000, 1, 0x80000000, 0, 0x80000000},
        {0, 0, 1, 0, 1},
        {1, 0, 1, 1, 1},
        {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    };
    std::vector<Call> calls;
    for (const Documented& d : table) calls.push_back({0x06, d.r0_in, d.r1_in});
    for (const Documented& d : table) calls.push_back({0x07, d.r1_in, d.r0_in});  // DivArm: r1 / r0
    const auto results = run(calls);
    expect_documented(std::span(results).first(std::size(table)), table, "Div");
    expect_documented(std::span(results).subspan(std::size(table)), table, "DivArm");
}

TEST_P(Services, SqrtDocumentedResults) {
    struct Case {
        std::uint32_t in, root;
    };
    const Case cases[] = {{0, 0},
                          {1, 1},
                          {2, 1},
                          {3, 1},
                          {4, 2},
                          {9, 3},
                          {0x10000, 0x100},
                          {0x3FFF0001, 0x7FFF},
                          {2u << 30, 0xB504},
                          {0xFFFE0001, 0xFFFF},
                          {0xFFFFFFFF, 0xFFFF}};
    std::vector<Call> calls;
    for (const Case& c : cases) calls.push_back({0x08, c.in});
    const auto results = run(calls);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i].r0, cases[i].root) << cases[i].in;
}

TEST_P(Services, ArcTanDocumentedResults) {
    // Tangent in r0: the angle, and the console's r1 = -(t * t >> 14) and r3 = its polynomial.
    const Documented table[] = {
        {0, 0, 0, 0, 0xA2F9},
        {1, 0, 0, 0, 0xA2F9},
        {0x3FFF, 0, 0x1FFF, 0xFFFFC002, 0x8001},
        {0x4000, 0, 0x2000, 0xFFFFC000, 0x8000},
        {0x7FFF, 0, 0x16D8, 0xFFFF0004, 0x22DB6},
        {0x8000, 0, 0x16A2, 0xFFFF0000, 0x22D45},
        {0xC000, 0, 0xFFFFC360, 0x1C000, 0x10480},
        {0xFFFFC000, 0, 0xFFFFE000, 0xFFFFC000, 0x8000},
        {0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xA2F9},
    };
    std::vector<Call> calls;
    for (const Documented& d : table) calls.push_back({0x09, d.r0_in, d.r1_in});
    expect_documented(run(calls), table, "ArcTan");
}

TEST_P(Services, ArcTan2DocumentedResults) {
    // (x, y): the angle; r1 keeps y on an axis and holds ArcTan's r1 otherwise; r3 is 0x170.
    const Documented table[] = {
        {0, 0, 0, 0, 0x170},                                  // the origin
        {0x4000, 0, 0, 0, 0x170},                             // positive x axis
        {0xFFFFC000, 0, 0x8000, 0, 0x170},                    // negative x axis
        {0, 0x4000, 0x4000, 0x4000, 0x170},                   // positive y axis
        {0, 0xFFFF0000, 0xC000, 0xFFFF0000, 0x170},           // negative y axis
        {0x4000, 0x4000, 0x2000, 0xFFFFC000, 0x170},          // first quadrant, on the diagonal
        {0x8000, 0x4000, 0x12E4, 0xFFFFF000, 0x170},          // first, |x| > |y|
        {0x4000, 0x10000, 0x3605, 0xFFFFFC00, 0x170},         // first, |y| > |x|
        {0xFFFFC000, 0x4000, 0x6000, 0xFFFFC000, 0x170},      // second, on the diagonal
        {0xFFFF8000, 0x4000, 0x6D1C, 0xFFFFF000, 0x170},      // second, |x| > |y|
        {0xFFFFC000, 1, 0x7FFF, 0, 0x170},                    // second, just above the axis
        {0xFFFFFFFF, 1, 0x6000, 0xFFFFC000, 0x170},           // second, the smallest diagonal
        {0xFFFF0000, 0xFFFF0000, 0xA000, 0xFFFFC000, 0x170},  // third, on the diagonal
        {0xFFFF4000, 0xFFFF0000, 0xA5C9, 0xFFFFDC00, 0x170},  // third, |y| > |x|
        {0x4000, 0xFFFF0000, 0xC9FC, 0xFFFFFC00, 0x170},      // fourth, |y| > |x|
        {0xC000, 0xFFFF0000, 0xDA38, 0xFFFFDC00, 0x170},      // fourth, closer to the diagonal
        {0xFFFF, 0xFFFF0000, 0xE000, 0xFFFFC002, 0x170},      // fourth, |y| just above |x|
    };
    std::vector<Call> calls;
    for (const Documented& d : table) calls.push_back({0x0A, d.r0_in, d.r1_in});
    expect_documented(run(calls), table, "ArcTan2");
}

TEST_P(Services, CpuSetCopiesAndFills) {
    std::vector<std::uint8_t> source(64);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + 1);
    put(data_address, source);
    const std::uint32_t dst16 = data_address + 0x100, dst32 = data_address + 0x200;
    const std::uint32_t fill16 = data_address + 0x300, fill32 = data_address + 0x400;
    run({{0x0B, data_address, dst16, 10},                             // 10 halfwords
         {0x0B, data_address, dst32, 0x04000000 | 5},                 // 5 words
         {0x0B, data_address + 2, fill16, 0x01000000 | 6},            // fill 6 halfwords
         {0x0B, data_address + 4, fill32, 0x05000000 | 3},            // fill 3 words
         {0x0B, 0x00000100, data_address + 0x500, 0x04000000 | 4}});  // source in the BIOS: refused
    EXPECT_EQ(get(dst16, 20), std::vector<std::uint8_t>(source.begin(), source.begin() + 20));
    EXPECT_EQ(get(dst16 + 20, 2), std::vector<std::uint8_t>(2, 0));
    EXPECT_EQ(get(dst32, 20), std::vector<std::uint8_t>(source.begin(), source.begin() + 20));
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(get(fill16 + 2 * static_cast<std::uint32_t>(i), 2),
                  std::vector<std::uint8_t>(source.begin() + 2, source.begin() + 4));
    }
    EXPECT_EQ(get(fill16 + 12, 2), std::vector<std::uint8_t>(2, 0));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(get(fill32 + 4 * static_cast<std::uint32_t>(i), 4),
                  std::vector<std::uint8_t>(source.begin() + 4, source.begin() + 8));
    }
    EXPECT_EQ(get(data_address + 0x500, 16), std::vector<std::uint8_t>(16, 0));
}

TEST_P(Services, CpuSetHalfwordsFromAnOddSourceCopyTheRotatedHalfwords) {
    // The console's CpuSet reads halfwords at the address as given: LDRH at an odd address gives
    // the aligned halfword rotated right by 8, and its low half is stored. 0xBABE, 0xCAFE read
    // from one byte on become 0x00BA, 0x00CA.
    put(data_address, std::vector<std::uint8_t>{0xBE, 0xBA, 0xFE, 0xCA});
    run({{0x0B, data_address + 1, data_address + 0x100, 2}});
    EXPECT_EQ(get(data_address + 0x100, 4), (std::vector<std::uint8_t>{0xBA, 0x00, 0xCA, 0x00}));
}

TEST_P(Services, CpuFastSetRoundsUpToEightWords) {
    std::vector<std::uint8_t> source(128);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(255 - i);
    put(data_address, source);
    const std::uint32_t copy = data_address + 0x100, fill = data_address + 0x200;
    run({{0x0C, data_address, copy, 20}, {0x0C, data_address + 8, fill, 0x01000000 | 8}});
    // 20 words become 24.
    EXPECT_EQ(get(copy, 96), std::vector<std::uint8_t>(source.begin(), source.begin() + 96));
    EXPECT_EQ(get(copy + 96, 4), std::vector<std::uint8_t>(4, 0));
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(get(fill + 4 * i, 4), std::vector<std::uint8_t>(source.begin() + 8, source.begin() + 12));
    }
    EXPECT_EQ(get(fill + 32, 4), std::vector<std::uint8_t>(4, 0));
}

// A greedy LZ77 encoder of the BIOS format.
std::vector<std::uint8_t> lz77_compress(const std::vector<std::uint8_t>& data, std::size_t min_distance) {
    std::vector<std::uint8_t> out = {0x10, static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(data.size() >> 8),
                                     static_cast<std::uint8_t>(data.size() >> 16)};
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t flag_at = out.size();
        out.push_back(0);
        for (int block = 0; block < 8 && pos < data.size(); ++block) {
            std::size_t best_len = 0, best_dist = 0;
            for (std::size_t dist = min_distance; dist <= std::min<std::size_t>(pos, 0x1000); ++dist) {
                std::size_t len = 0;
                while (len < 18 && pos + len < data.size() && data[pos + len] == data[pos + len - dist]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_dist = dist;
                }
            }
            if (best_len >= 3) {
                out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | (0x80 >> block));
                const std::size_t d = best_dist - 1;
                out.push_back(static_cast<std::uint8_t>(((best_len - 3) << 4) | (d >> 8)));
                out.push_back(static_cast<std::uint8_t>(d));
                pos += best_len;
            } else {
                out.push_back(data[pos++]);
            }
        }
    }
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

// A run-length encoder of the BIOS format.
std::vector<std::uint8_t> rl_compress(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {0x30, static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(data.size() >> 8),
                                     static_cast<std::uint8_t>(data.size() >> 16)};
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t run = 1;
        while (run < 130 && pos + run < data.size() && data[pos + run] == data[pos]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 3)));
            out.push_back(data[pos]);
            pos += run;
            continue;
        }
        std::size_t lit = 0;
        while (lit < 128 && pos + lit < data.size() &&
               !(pos + lit + 2 < data.size() && data[pos + lit] == data[pos + lit + 1] &&
                 data[pos + lit] == data[pos + lit + 2])) {
            ++lit;
        }
        out.push_back(static_cast<std::uint8_t>(lit - 1));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + lit));
        pos += lit;
    }
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> sample_data() {
    std::vector<std::uint8_t> data;
    const std::string text = "ZELVO ZELVO ZELVO the quick brown fox jumps over the lazy dog, the lazy dog. ";
    for (int i = 0; i < 6; ++i) data.insert(data.end(), text.begin(), text.end());
    for (int i = 0; i < 40; ++i) data.push_back(0xAA);
    for (int i = 0; i < 33; ++i) data.push_back(static_cast<std::uint8_t>(i * 37));
    data.push_back(1);  // an even total for the halfword variants
    if (data.size() % 2 != 0) data.push_back(2);
    return data;
}

TEST_P(Services, Lz77ToWorkRamAndVideoRam) {
    const auto data = sample_data();
    const auto packed_bytes = lz77_compress(data, 1);
    const auto packed_halves = lz77_compress(data, 2);  // the halfword variant cannot copy from 1 back
    ASSERT_LT(packed_bytes.size(), data.size());
    put(data_address, packed_bytes);
    put(data_address + 0x4000, packed_halves);
    run({{0x11, data_address, data_address + 0x8000}, {0x12, data_address + 0x4000, 0x06000000}});
    EXPECT_EQ(get(data_address + 0x8000, data.size()), data);
    EXPECT_EQ(get(0x06000000, data.size()), data);
}

TEST_P(Services, RunLengthToWorkRamAndVideoRam) {
    const auto data = sample_data();
    const auto packed = rl_compress(data);
    ASSERT_LT(packed.size(), data.size());
    put(data_address, packed);
    run({{0x14, data_address, data_address + 0x8000}, {0x15, data_address, 0x06000000}});
    EXPECT_EQ(get(data_address + 0x8000, data.size()), data);
    EXPECT_EQ(get(0x06000000, data.size()), data);
}

TEST_P(Services, DiffUnfilters) {
    const std::vector<std::uint8_t> diff8 = {0x81, 8, 0, 0, 10, 1, 1, 1, 0xFF, 0xFE, 5, 0};
    const std::vector<std::uint8_t> diff16 = {0x82, 8, 0, 0, 0x00, 0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x01};
    put(data_address, diff8);
    put(data_address + 0x40, diff16);
    run({{0x16, data_address, data_address + 0x100},
         {0x17, data_address, 0x06000000},
         {0x18, data_address + 0x40, data_address + 0x200}});
    const std::vector<std::uint8_t> plain8 = {10, 11, 12, 13, 12, 10, 15, 15};
    EXPECT_EQ(get(data_address + 0x100, 8), plain8);
    EXPECT_EQ(get(0x06000000, 8), plain8);
    EXPECT_EQ(get(data_address + 0x200, 8),
              (std::vector<std::uint8_t>{0x00, 0x10, 0x01, 0x10, 0x00, 0x10, 0x00, 0x11}));
}

TEST_P(Services, BitUnPackWidensUnits) {
    // Two bytes of 1-bit units to 4-bit units with offset 1 on the set bits only.
    const std::vector<std::uint8_t> source = {0b10100101, 0b00001111};
    const std::vector<std::uint8_t> info = {2, 0, 1, 4, 1, 0, 0, 0};
    put(data_address, source);
    put(data_address + 0x10, info);
    run({{0x10, data_address, data_address + 0x100, data_address + 0x10}});
    // Units LSB first: 1,0,1,0,0,1,0,1 then 1,1,1,1,0,0,0,0; set units become 2.
    EXPECT_EQ(get(data_address + 0x100, 8),
              (std::vector<std::uint8_t>{0x02, 0x02, 0x20, 0x20, 0x22, 0x22, 0x00, 0x00}));
}

TEST_P(Services, HuffmanDecodesItsTree) {
    // "Huff" with 8-bit data: root child 0 is 'f'; child 1 a node whose children are 'H' and 'u'.
    // Bit stream (first bit = bit 31): H = 10, u = 11, f = 0, f = 0.
    std::vector<std::uint8_t> data = {0x28, 4, 0, 0, 3, 0x80, 'f', 0xC0, 'H', 'u', 0, 0};
    // Node at 7 (0xC0): children at (7 & ~1) + 0 * 2 + 2 = 8 and 9: 'H', 'u'.
    // Stream at 4 + (3 + 1) * 2 = 12, bits 1 0, 1 1, 0, 0 from bit 31.
    const std::uint32_t stream = 0b101100u << 26;
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(stream >> (8 * i)));
    put(data_address, data);
    run({{0x13, data_address, data_address + 0x100}});
    EXPECT_EQ(get(data_address + 0x100, 4), (std::vector<std::uint8_t>{'H', 'u', 'f', 'f'}));
}

TEST_P(Services, AffineSets) {
    // BgAffineSet: centre (64.0, 32.0), screen centre (120, 80), scale 1.0 x 2.0, angle 90 degrees.
    std::vector<std::uint8_t> bg(20, 0);
    auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
    };
    put32(bg, 0, 64 << 8);
    put32(bg, 4, 32 << 8);
    put32(bg, 8, 120 | (80u << 16));
    put32(bg, 12, 0x100 | (0x200u << 16));
    put32(bg, 16, 0x4000);
    put(data_address, bg);
    // ObjAffineSet: scale 1.0 x 1.0, angle 0, into OAM-style slots 8 bytes apart.
    const std::vector<std::uint8_t> obj = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    put(data_address + 0x40, obj);
    run({{0x0E, data_address, data_address + 0x100, 1}, {0x0F, data_address + 0x40, data_address + 0x200, 1, 8}});
    auto s16 = [&](std::uint32_t a) { return static_cast<std::int16_t>(core->bus.peek16(a)); };
    // cos 90 = 0, sin 90 = 1: PA 0, PB -1.0, PC 2.0, PD 0.
    EXPECT_EQ(s16(data_address + 0x100), 0);
    EXPECT_EQ(s16(data_address + 0x102), -0x100);
    EXPECT_EQ(s16(data_address + 0x104), 0x200);
    EXPECT_EQ(s16(data_address + 0x106), 0);
    // x = 64.0 - (0 * 120 + -1.0 * 80) = 144.0; y = 32.0 - (2.0 * 120 + 0) = -208.0.
    EXPECT_EQ(static_cast<std::int32_t>(core->bus.peek32(data_address + 0x108)), 144 << 8);
    EXPECT_EQ(static_cast<std::int32_t>(core->bus.peek32(data_address + 0x10C)), -208 * 256);
    EXPECT_EQ(s16(data_address + 0x200), 0x100);
    EXPECT_EQ(s16(data_address + 0x208), 0);
    EXPECT_EQ(s16(data_address + 0x210), 0);
    EXPECT_EQ(s16(data_address + 0x218), 0x100);
}

TEST_P(Services, AffineSetsAtTheQuarterTurns) {
    // Angles 0, 90, 180 and 270 degrees at scales 1.0 and 0.5 (8.8): sin and cos are exactly 0 or
    // +-1, so PA = sx cos, PB = -sx sin, PC = sy sin, PD = sy cos with no rounding. BgAffineSet's
    // start point is the centre minus (PA dx + PB dy, PC dx + PD dy) for the display centre (dx, dy).
    struct Turn {
        std::uint16_t angle;
        int cos, sin;
    };
    const Turn turns[] = {{0x0000, 1, 0}, {0x4000, 0, 1}, {0x8000, -1, 0}, {0xC000, 0, -1}};
    const std::int32_t scales[] = {0x100, 0x80};
    auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
    };
    std::vector<std::uint8_t> bg(20 * 8, 0), obj(8 * 8, 0);
    std::size_t n = 0;
    for (const std::int32_t scale : scales) {
        for (const Turn& t : turns) {
            put32(bg, 20 * n, 100 << 8);  // centre (100.0, 60.0)
            put32(bg, 20 * n + 4, 60 << 8);
            put32(bg, 20 * n + 8, 120 | (80u << 16));  // display centre (120, 80)
            put32(bg, 20 * n + 12, static_cast<std::uint32_t>(scale) | (static_cast<std::uint32_t>(scale) << 16));
            put32(bg, 20 * n + 16, t.angle);
            put32(obj, 8 * n, static_cast<std::uint32_t>(scale) | (static_cast<std::uint32_t>(scale) << 16));
            put32(obj, 8 * n + 4, t.angle);
            ++n;
        }
    }
    put(data_address, bg);
    put(data_address + 0x400, obj);
    run({{0x0E, data_address, data_address + 0x800, 8}, {0x0F, data_address + 0x400, data_address + 0xC00, 8, 2}});
    auto s16 = [&](std::uint32_t a) { return static_cast<std::int16_t>(core->bus.peek16(a)); };
    auto s32 = [&](std::uint32_t a) { return static_cast<std::int32_t>(core->bus.peek32(a)); };
    n = 0;
    for (const std::int32_t scale : scales) {
        for (const Turn& t : turns) {
            const int pa = scale * t.cos, pb = -scale * t.sin, pc = scale * t.sin, pd = scale * t.cos;
            const std::uint32_t b = data_address + 0x800 + 16 * static_cast<std::uint32_t>(n);
            const std::uint32_t o = data_address + 0xC00 + 8 * static_cast<std::uint32_t>(n);
            const std::string what = "angle " + std::to_string(t.angle) + " scale " + std::to_string(scale);
            EXPECT_EQ(s16(b), pa) << what;
            EXPECT_EQ(s16(b + 2), pb) << what;
            EXPECT_EQ(s16(b + 4), pc) << what;
            EXPECT_EQ(s16(b + 6), pd) << what;
            EXPECT_EQ(s32(b + 8), (100 << 8) - (pa * 120 + pb * 80)) << what;
            EXPECT_EQ(s32(b + 12), (60 << 8) - (pc * 120 + pd * 80)) << what;
            EXPECT_EQ(s16(o), pa) << what;
            EXPECT_EQ(s16(o + 2), pb) << what;
            EXPECT_EQ(s16(o + 4), pc) << what;
            EXPECT_EQ(s16(o + 6), pd) << what;
            ++n;
        }
    }
}

TEST_P(Services, DecompressorsOnHandWrittenStreams) {
    // LZ77: 'A', 'B', then 6 bytes copied from 2 back (length - 3 = 3, distance - 1 = 1).
    const std::vector<std::uint8_t> lz77 = {0x10, 8, 0, 0, 0x20, 'A', 'B', 0x30, 0x01};
    // Run-length: 3 literal bytes, then 'z' 5 times (5 - 3 = 2).
    const std::vector<std::uint8_t> rl = {0x30, 8, 0, 0, 0x02, 'x', 'y', 'z', 0x82, 'z'};
    // Huffman with 4-bit data, a tree padded to 8 bytes (size byte 8 / 2 - 1) so the bit stream
    // after it is word aligned: root children 0 -> 0x1
    // (data), 1 -> a node with 0x2 and 0xF.
    // Codes: 1 = 0, 2 = 10, F = 11. The output 0x21F1 0x2F12 reads nibble by nibble from bit 0:
    // 1, F, 1, 2, 2, 1, F, 2.
    std::vector<std::uint8_t> huff = {0x24, 4, 0, 0, 3, 0x80, 0x01, 0xC0, 0x02, 0x0F, 0, 0};
    std::uint32_t bits = 0;
    unsigned used = 0;
    for (const char* code : {"0", "11", "0", "10", "10", "0", "11", "10"}) {
        for (const char* c = code; *c != 0; ++c) bits |= static_cast<std::uint32_t>(*c - '0') << (31 - used++);
    }
    for (int i = 0; i < 4; ++i) huff.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    put(data_address, lz77);
    put(data_address + 0x40, rl);
    put(data_address + 0x80, huff);
    run({{0x11, data_address, data_address + 0x100},
         {0x12, data_address, 0x06000100},
         {0x14, data_address + 0x40, data_address + 0x200},
         {0x15, data_address + 0x40, 0x06000200},
         {0x13, data_address + 0x80, data_address + 0x300},
         {0x13, data_address + 0x80, 0x06000300}});
    const std::vector<std::uint8_t> ab = {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B'};
    const std::vector<std::uint8_t> xyz = {'x', 'y', 'z', 'z', 'z', 'z', 'z', 'z'};
    const std::vector<std::uint8_t> nibbles = {0xF1, 0x21, 0x12, 0x2F};
    EXPECT_EQ(get(data_address + 0x100, 8), ab) << "LZ77 to work RAM";
    EXPECT_EQ(get(0x06000100, 8), ab) << "LZ77 to VRAM";
    EXPECT_EQ(get(data_address + 0x200, 8), xyz) << "run-length to work RAM";
    EXPECT_EQ(get(0x06000200, 8), xyz) << "run-length to VRAM";
    EXPECT_EQ(get(data_address + 0x300, 4), nibbles) << "Huffman to work RAM";
    EXPECT_EQ(get(0x06000300, 4), nibbles) << "Huffman to VRAM";
}

TEST_P(Services, ChecksumMidiKeyAndMultiBoot) {
    // Wave data whose rate value is 0x10000000.
    put(data_address, std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x10});
    const auto results = run({{0x0D},
                              {0x1F, data_address, 180, 0},
                              {0x1F, data_address, 192, 0},
                              {0x1F, data_address, 168, 0},
                              {0x1F, data_address, 181, 0},
                              {0x25, 0, 1}});
    EXPECT_EQ(results[0].r0, zelvo::gba::bios::checksum);
    EXPECT_EQ(results[1].r0, 0x10000000u);
    EXPECT_EQ(results[2].r0, 0x20000000u);
    EXPECT_EQ(results[3].r0, 0x08000000u);
    EXPECT_NEAR(static_cast<double>(results[4].r0), 0x10000000 * std::pow(2.0, 1.0 / 12.0), 0x10000000 * 1e-6);
    EXPECT_EQ(results[5].r0, 1u);
}

TEST_P(Services, RegisterRamResetClearsTheChosenAreasAndBlanksTheDisplay) {
    for (std::uint32_t a = 0; a < 0x400; a += 2) {
        core->bus.write16(0x05000000 + a, 0x1234);
        core->bus.write16(0x07000000 + a, 0x5678);
    }
    for (std::uint32_t a = 0; a < 0x18000; a += 0x1000) core->bus.write16(0x06000000 + a, 0x9ABC);
    core->bus.write16(0x04000000, 0x1F03);
    core->bus.write16(0x04000008, 0x1234);
    core->bus.write16(0x04000200, 0x3FFF);
    put(data_address, std::vector<std::uint8_t>{1, 2, 3, 4});
    run({{0x01, 0x9C}, {0x2A, data_address + 0x100}});  // palette, VRAM, OAM, registers; the jump list
    for (std::uint32_t a = 0; a < 0x400; a += 2) {
        ASSERT_EQ(core->bus.peek16(0x05000000 + a), 0u) << a;
        ASSERT_EQ(core->bus.peek16(0x07000000 + a), 0u) << a;
    }
    for (std::uint32_t a = 0; a < 0x18000; a += 0x1000) EXPECT_EQ(core->bus.peek16(0x06000000 + a), 0u) << a;
    EXPECT_EQ(core->ppu.dispctl, 0x0080);
    EXPECT_EQ(core->ppu.bgcnt[0], 0u);
    EXPECT_EQ(core->ie, 0u);
    // EWRAM (bit 0) was not asked for.
    EXPECT_EQ(get(data_address, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Every jump-list entry is a routine in the BIOS that returns at once.
    for (std::uint32_t i = 0; i < 36; ++i) {
        const std::uint32_t entry = core->bus.peek32(data_address + 0x100 + 4 * i);
        ASSERT_LT(entry, 0x4000u) << i;
        EXPECT_EQ(core->bus.peek32(entry), 0xE12FFF1Eu) << i;  // bx lr
    }
}

TEST_P(Services, SoftResetRestartsInWorkRamWithFreshStacks) {
    core->bus.write8(0x03007FFA, 1);            // return to 0x02000000
    core->bus.write32(0x03007E40, 0xDEADBEEF);  // inside the cleared top of IWRAM
    core->bus.write32(list_address, 1);         // the list itself: harmless as ARM code
    core->bus.write32(list_address + 4, 0x00);
    core->run_frame();
    EXPECT_EQ(core->cpu.current_pc() >> 24, 0x02u);  // running on through EWRAM and its mirrors
    EXPECT_EQ(core->cpu.cpsr & 0x3Fu, 0x1Fu);
    EXPECT_EQ(core->cpu.regs[13], 0x03007F00u);
    EXPECT_EQ(core->cpu.banked[1][13], 0x03007FA0u);
    EXPECT_EQ(core->cpu.banked[2][13], 0x03007FE0u);
    EXPECT_EQ(core->bus.peek32(0x03007E40), 0u);
    EXPECT_EQ(core->bus.peek8(0x03007FFA), 0u);
    for (unsigned r = 2; r <= 12; ++r) EXPECT_EQ(core->cpu.regs[r], 0u) << "r" << r;
}

TEST_P(Services, StopWakesOnTheKeypadCondition) {
    core->bus.write16(0x04000200, 0x1000);  // IE: keypad
    core->bus.write16(0x04000132, 0xC009);  // KEYCNT: IRQ, all of A and Start
    core->bus.write32(list_address, 1);
    core->bus.write32(list_address + 4, 0x03);
    for (int frame = 0; frame < 3; ++frame) core->run_frame();
    EXPECT_EQ(core->bus.peek32(done_address), 0u) << "Stop returned without its wake-up condition";
    core->set_button(0, zelvo::Button::A, true);
    core->run_frame();
    EXPECT_EQ(core->bus.peek32(done_address), 0u) << "A alone does not meet the AND condition";
    core->set_button(0, zelvo::Button::Start, true);
    core->run_frame();
    EXPECT_EQ(core->bus.peek32(done_address), 1u);
}

TEST_P(Services, VBlankIntrWaitReturnsOncePerFrame) {
    core->bus.write32(irq_setup_address, 1);
    const std::vector<Call> calls(10, Call{0x05});
    const auto results = run(calls, 30);
    // The handler ran once per frame and each wait returned right after its frame's interrupt.
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].irq_count, i + 1) << i;
    EXPECT_EQ(core->bus.peek32(irq_count_address), 10u);
    for (int frame = 0; frame < 2; ++frame) core->run_frame();
    EXPECT_GE(core->bus.peek32(irq_count_address), 11u);
}

TEST_P(Services, IntrWaitAndHaltWakeOnTheInterrupt) {
    core->bus.write32(irq_setup_address, 1);
    const auto results = run({{0x04, 1, 1}, {0x02}, {0x04, 0, 1}, {0x27, 0, 0, 0}}, 30);
    EXPECT_EQ(results[0].irq_count, 1u);
    EXPECT_EQ(results[1].irq_count, 2u);  // Halt: until the next request, which the handler then takes
    // No discard: the flag left by the Halt's interrupt is still set, so this returns at once.
    EXPECT_EQ(results[2].irq_count, 2u);
    EXPECT_EQ(results[3].irq_count, 3u);  // CustomHalt 0 halts like Halt
}

INSTANTIATE_TEST_SUITE_P(Callers, Services, ::testing::Values(State::arm, State::thumb),
                         [](const ::testing::TestParamInfo<State>& param_info) {
                             return param_info.param == State::arm ? std::string("Arm") : std::string("Thumb");
                         });

}  // namespace
