/*
 * Checks single bits, the four 32-bit words behind them and range setting, whose first argument is
 * the end and is itself left out.
 */
#include "Kordwell/core/KWBitSet128.h"

#include <gtest/gtest.h>

namespace {

TEST(KWBitSet128Test, BitsWordsAndRanges)
{
    KWBitSet128 s;
    EXPECT_FALSE(s.IsAnySet());
    s.Set(127);
    EXPECT_EQ(s.m_Words[3], 0x80000000u);
    EXPECT_EQ(s.m_Words[0] | s.m_Words[1] | s.m_Words[2], 0u);
    EXPECT_TRUE(s.IsAnySet());
    EXPECT_TRUE(s.Test(127));
    s.Clear(127);
    EXPECT_FALSE(s.IsAnySet());

    s.SetRange(40, 30);  // 30..39
    EXPECT_EQ(s.m_Words[0], 0xC0000000u);
    EXPECT_EQ(s.m_Words[1], 0xFFu);
    EXPECT_FALSE(s.Test(40));
    KWBitSet128 one;
    // Equal bounds still set one bit, bit 5.
    one.SetRange(5, 5);
    EXPECT_EQ(one.m_Words[0], 0x20u);
}

}  // namespace
