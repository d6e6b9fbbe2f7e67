/*
 * Checks that copies of a SharedString share one buffer, while comparison goes by text, so
 * separately built strings can be equal.
 */
#include "zelvo/common/shared_string.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SharedString, CopiesShareOneBufferAndCompareByText) {
    zelvo::SharedString a("cpu.65c816");
    zelvo::SharedString b = a;
    EXPECT_EQ(a.use_count(), 2);
    EXPECT_EQ(a.view().data(), b.view().data());
    EXPECT_EQ(a, zelvo::SharedString(std::string("cpu.65c816")));
    EXPECT_LT(zelvo::SharedString("a"), zelvo::SharedString("b"));
    EXPECT_TRUE(zelvo::SharedString().empty());
    EXPECT_EQ(zelvo::SharedString(""), zelvo::SharedString());
    // A default-constructed string must still give a readable, terminated C string.
    EXPECT_STREQ(zelvo::SharedString().c_str(), "");
    EXPECT_EQ(fmt::format("[{}]", a), "[cpu.65c816]");
}

}  // namespace
