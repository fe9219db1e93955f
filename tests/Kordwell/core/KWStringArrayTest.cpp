/*
 * Tests an array of reference-counted strings and the splitter that fills it. The first test
 * follows capacity as the count grows, the second checks contents and reference counts through
 * inserts and removals, and the third feeds delimited texts to SplitString. Contents are compared
 * as one text with bars between the elements. After each test the heap must be empty, so a string
 * or storage block left behind fails it.
 */
#include "Kordwell/core/KWStringArray.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/engine/HeapWalker.h"

namespace {

class KWStringArrayTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        // The test body's arrays and strings are already destroyed here, so a block still in the
        // heap was leaked.
        EXPECT_TRUE(HeapIsEmpty()) << "array or string blocks leaked";
        TestHeapFixture::TearDown();
    }
    static std::string Joined(const KWStringArray& a)
    {
        std::string out;
        // Empty elements show up as adjacent bars. An empty array and an array of one empty string
        // both give "", so the count has to be checked separately where that matters.
        for (int i = 0; i < a.GetCount(); ++i) out += std::string(i ? "|" : "") + a[i].Text();
        return out;
    }
};

TEST_F(KWStringArrayTest, GrowSteps)
{
    KWStringArray small(0, 5);
    // A step of 5 is raised to 8, while 20 below is kept (3 + 20 = 23): 8 is a minimum, not a
    // multiple to round to.
    EXPECT_EQ(small.GetGrowStep(), 8);
    small.Add(KWString("a"));
    EXPECT_EQ(small.GetCapacity(), 1);  // first storage: exactly the count
    small.Add(KWString("b"));
    EXPECT_EQ(small.GetCapacity(), 9);  // then in grow steps
    small.SetCount(30);
    EXPECT_EQ(small.GetCapacity(), 30);  // a step that is not enough gives the count
    EXPECT_EQ(small.GetCount(), 30);
    EXPECT_TRUE(small[29].IsEmpty());

    KWStringArray big(3, 20);
    EXPECT_EQ(big.GetCount(), 3);
    EXPECT_EQ(big.GetCapacity(), 3);
    big.Add(KWString("x"));
    EXPECT_EQ(big.GetCapacity(), 23);

    // Grow step 0: the count / 8, clamped to 4..1024.
    KWStringArray automatic(0, 8);
    // The second argument replaces the grow step, here with 0. Adding one to 40 gives 40 + 40 / 8
    // = 45, and adding one to 100 gives 100 + 12 = 112.
    automatic.SetCount(40, 0);
    automatic.SetCount(41);
    EXPECT_EQ(automatic.GetCapacity(), 45);
    automatic.SetCount(100);
    automatic.SetCount(101);
    EXPECT_EQ(automatic.GetCapacity(), 112);

    // At both ends of the clamp: 10 / 8 = 1 is raised to 4, 9000 / 8 = 1125 lowered to 1024.
    KWStringArray few(0, 8);
    few.SetCount(10, 0);
    few.SetCount(11);
    EXPECT_EQ(few.GetCapacity(), 14);
    KWStringArray many(0, 8);
    many.SetCount(9000, 0);
    many.SetCount(9001);
    EXPECT_EQ(many.GetCapacity(), 10024);
}

TEST_F(KWStringArrayTest, SetCountShrinkReleasesAndInsertRemove)
{
    KWStringArray a;
    KWString shared("s");
    for (int i = 0; i < 4; ++i) a.Add(shared);
    // The four elements and the local string share one block.
    EXPECT_EQ(shared.RefCount(), 5);
    a.SetCount(1);
    EXPECT_EQ(shared.RefCount(), 2);
    a.SetAtGrow(3, KWString("d"));
    EXPECT_EQ(Joined(a), "s|||d");
    a.InsertAt(1, KWString("i"), 2);
    EXPECT_EQ(Joined(a), "s|i|i|||d");
    // The count is 6, so inserting at 8 first fills 6 and 7 with empty strings.
    a.InsertAt(8, KWString("e"));
    EXPECT_EQ(Joined(a), "s|i|i|||d|||e");
    // The argument refers to an element that the insertion moves, so its value has to be secured
    // before the shift.
    a.InsertAt(0, a[1]);  // an element of the array itself
    EXPECT_EQ(Joined(a), "i|s|i|i|||d|||e");
    a.RemoveRange(1, 3);
    EXPECT_EQ(Joined(a), "i|||d|||e");
    a.RemoveRange(4, 100);  // past the count: cut
    EXPECT_EQ(Joined(a), "i|||d");
    a.RemoveRange(10, 1);
    EXPECT_EQ(a.GetCount(), 4);
    a.SetAt(0, KWString("z"));
    EXPECT_STREQ(a.GetAt(0).Text(), "z");
    a.Clear();
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(shared.RefCount(), 1);
}

TEST_F(KWStringArrayTest, SplitString)
{
    struct Case { const char* text; const char* delimiters; bool single; int added; const char* tokens; };
    // With the single flag each delimiter ends a token, so "a,,b" has an empty one in the middle.
    // One leading delimiter is still skipped and a trailing one adds nothing.
    const Case cases[] = {
        {"a,,b", ",", false, 2, "a|b"},
        {"a,,b", ",", true, 3, "a||b"},
        {",a,b,", ",", false, 2, "a|b"},
        {",a,b,", ",", true, 2, "a|b"},
        {"key=value; x", "=; ", false, 3, "key|value|x"},
        {"", ",", false, 0, ""},
        {",,,", ",", false, 0, ""},
    };
    for (const Case& c : cases) {
        KWStringArray a;
        EXPECT_EQ(SplitString(c.text, a, c.delimiters, c.single), c.added) << c.text;
        EXPECT_EQ(Joined(a), c.tokens) << c.text;
    }
    // Appends behind what is there; tokens are cut to 255 characters.
    KWStringArray a;
    a.Add(KWString("first"));
    const std::string longToken(300, 'k');
    // The 45 characters beyond the limit are dropped, not carried into another token, so two are
    // added.
    EXPECT_EQ(SplitString((longToken + ",x").c_str(), a, ",", false), 2);
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a[1].Length(), 255);
    EXPECT_STREQ(a[2].Text(), "x");
    // With the single flag the empty token is the null string.
    KWStringArray b;
    SplitString("a,,b", b, ",", true);
    EXPECT_EQ(b[1].Data(), nullptr);
}

}  // namespace
