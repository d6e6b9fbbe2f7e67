/*
 * Checks the fixed keyboard layout by passing one Qt key code per case to key_button() and
 * comparing the optional button it returns.
 */
#include "key_map.hpp"

#include <gtest/gtest.h>

#include <Qt>

#include <string>

namespace {

using zelvo::player::Button;
using zelvo::player::key_button;

// An expected value of std::nullopt means that the key is no game button.
struct KeyCase {
    int key;
    std::optional<Button> button;
};

class KeyMap : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMap, MapsTheFixedLayout) { EXPECT_EQ(key_button(GetParam().key), GetParam().button); }

// Y and Z both give B; these two keys trade places between QWERTY and QWERTZ keyboards. The
// numeric key code makes each test name unique and purely alphanumeric, as GoogleTest requires:
// Key_X is 88, so its case is named QtKey88.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMap,
    ::testing::Values(KeyCase{Qt::Key_Up, Button::Up}, KeyCase{Qt::Key_Down, Button::Down},
                      KeyCase{Qt::Key_Left, Button::Left}, KeyCase{Qt::Key_Right, Button::Right},
                      KeyCase{Qt::Key_X, Button::A}, KeyCase{Qt::Key_Y, Button::B}, KeyCase{Qt::Key_Z, Button::B},
                      KeyCase{Qt::Key_S, Button::X}, KeyCase{Qt::Key_A, Button::Y}, KeyCase{Qt::Key_Q, Button::L},
                      KeyCase{Qt::Key_W, Button::R}, KeyCase{Qt::Key_Return, Button::Start},
                      KeyCase{Qt::Key_Enter, Button::Start}, KeyCase{Qt::Key_Backspace, Button::Select},
                      KeyCase{Qt::Key_Escape, std::nullopt}, KeyCase{Qt::Key_Space, std::nullopt},
                      KeyCase{Qt::Key_F5, std::nullopt}, KeyCase{Qt::Key_B, std::nullopt}),
    [](const ::testing::TestParamInfo<KeyCase>& case_info) { return "QtKey" + std::to_string(case_info.param.key); });

}  // namespace
