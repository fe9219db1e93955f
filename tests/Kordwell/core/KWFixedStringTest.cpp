/*
 * Checks a string held in a fixed array of 1024 characters: cutting, assignments that change
 * nothing, independent copies and use through the array interface.
 */
#include "Kordwell/core/KWFixedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KWFixedStringTest, AssignCutsAndKeeps)
{
    const std::string long2000(2000, 'L');
    // At most 1023 characters are kept, which leaves index 1023 for the terminating zero.
    KWFixedString s(long2000.c_str());
    EXPECT_EQ(s.Length(), 1023);
    EXPECT_EQ(s.Text()[1022], 'L');
    EXPECT_EQ(s.Text()[1023], 0);

    KWFixedString abc("abc");
    abc.Assign("", -1);  // an empty text leaves the string unchanged
    EXPECT_STREQ(abc.Text(), "abc");
    // A length of 0 also keeps the old text, as does the null pointer further down.
    abc.Assign("xyz", 0);
    EXPECT_STREQ(abc.Text(), "abc");
    abc.Assign("abcdef", 3);
    EXPECT_STREQ(abc.Text(), "abc");
    abc.Assign(long2000.c_str(), 5000);
    EXPECT_EQ(abc.Length(), 1023);
    abc.Assign(nullptr, -1);
    EXPECT_EQ(abc.Length(), 1023);

    KWFixedString empty;
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_STREQ(empty.Text(), "");
}

TEST(KWFixedStringTest, CopiesByValueAndArrayOperations)
{
    KWFixedString a("name");
    KWFixedString b = a;
    b.Assign("other", -1);
    EXPECT_STREQ(a.Text(), "name");
    EXPECT_EQ(a.GetCapacity(), 1024);
    EXPECT_EQ(a.Find("m"), 2);
    EXPECT_EQ(a.GetAt(0), 'n');
    const char bang = '!';
    // The appended characters count towards the length: 4 + 2 = 6.
    a.AppendCopies(&bang, 2);
    EXPECT_EQ(a.Length(), 6);
    KWArray<char>& asArray = a;
    asArray.Reserve(5000);  // nothing: the storage is fixed
    EXPECT_EQ(asArray.GetCapacity(), 1024);
}

}  // namespace
