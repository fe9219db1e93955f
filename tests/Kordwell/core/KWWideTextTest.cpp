/*
 * Checks widening of byte text to 16-bit characters, and full and counted copies, in stack arrays.
 */
#include "Kordwell/core/KWWideText.h"

#include <gtest/gtest.h>

TEST(WideTextTest, WidenCopyAndLength)
{
    char16_t a[16], b[16];
    WidenText(a, "Movie\xE9");
    EXPECT_EQ(WideTextLength(a), 6);
    EXPECT_EQ(a[5], char16_t{0xE9});  // each byte one character, never sign-extended
    EXPECT_EQ(WideTextCopy(b, a), b);
    EXPECT_EQ(std::u16string(b), std::u16string(a));
    EXPECT_EQ(WideTextLength(nullptr), 0);

    char16_t c[8];
    for (char16_t& x : c) x = u'#';
    WideTextCopyN(c, u"ab", 5);
    EXPECT_EQ(std::u16string(c, 5), std::u16string(u"ab\0\0\0", 5));
    EXPECT_EQ(c[5], u'#');
    // The count ends this copy before the source's terminator; c[3] is already zero from the
    // padding of the copy above.
    WideTextCopyN(c, u"abcdef", 3);
    EXPECT_EQ(std::u16string(c, 4), std::u16string(u"abc\0", 4));
}
