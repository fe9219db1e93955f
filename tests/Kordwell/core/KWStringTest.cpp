/*
 * Tests a string that shares its character block by reference count and copies it only when a
 * sharer changes. The early tests pin down when a block exists, how large it is and who holds it,
 * including texts that come from the string's own block. Later ones cover joining, comparing,
 * searching, tokens and formatting, and the last the upper length limit. Each test must leave the
 * heap empty, so a wrong count that keeps a block alive shows up at the end.
 */
#include "Kordwell/core/KWString.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/engine/HeapWalker.h"

namespace {

class KWStringTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(HeapIsEmpty()) << "string blocks leaked";
        TestHeapFixture::TearDown();
    }
};

TEST_F(KWStringTest, EmptyTextsHoldNoBlock)
{
    // The cast gives both list entries the same type, without which the loop's list could not be
    // deduced.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        KWString s(text);
        EXPECT_EQ(s.Data(), nullptr);
        EXPECT_EQ(s.Length(), 0);
        EXPECT_TRUE(s.IsEmpty());
        EXPECT_EQ(s.Find('a'), -1);
        EXPECT_STREQ(s.Text(), "");
        s.AssignText("");
        s.AppendText(nullptr);
        s.AppendText("");
        EXPECT_EQ(s.Data(), nullptr);
    }
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(KWStringTest, CapacitySteps)
{
    struct Case { int length, capacity; };
    // Construction takes a step only if it holds the length plus two: 22 fits 24, but 23 goes to
    // 56. At 503 even 504 is too small by that rule, so the block is exactly 503 + 1 = 504, and
    // 600 gives 601.
    const Case cases[] = {{1, 24},   {22, 24},  {23, 56},  {54, 56},   {55, 120},  {118, 120},
                          {119, 248}, {246, 248}, {247, 504}, {502, 504}, {503, 504}, {600, 601}};
    for (const Case& c : cases) {
        const std::string text(c.length, 'x');
        KWString built(text.c_str());
        EXPECT_EQ(built.Capacity(), c.capacity) << "length " << c.length;
        EXPECT_EQ(built.Length(), c.length);
        // Growing by appending keeps a private block while the characters and the
        // terminator fit it, and takes the next step (or exactly length + 1) when not.
        KWString grown("x");
        for (int i = 1; i < c.length; ++i) grown.AppendChar('x');
        // Appending needs room only for the length plus one, so 23 characters stay in 24 where
        // construction takes 56. The loop runs from the largest step down and so ends on the
        // smallest that fits; for 600 none does and 601 remains.
        int expected = c.length + 1;
        for (int step : {504, 248, 120, 56, 24})
            if (step >= c.length + 1) expected = step;
        EXPECT_EQ(grown.Capacity(), expected) << "appended to length " << c.length;
        EXPECT_STREQ(grown.Text(), text.c_str());
        // The same by appending texts of two characters (and one at the end if odd).
        KWString byText;
        for (int i = 0; i + 1 < c.length; i += 2) byText.AppendText("xx");
        if (c.length % 2) byText.AppendText("x");
        EXPECT_EQ(byText.Capacity(), expected) << "appended texts to length " << c.length;
        EXPECT_EQ(byText.Length(), c.length);
        EXPECT_STREQ(byText.Text(), text.c_str());
    }
}

TEST_F(KWStringTest, CopiesShareAndChangesInPlaceLeaveSharersUntouched)
{
    using Change = void (*)(KWString&);
    // Each entry changes the second sharer in another way. All of them must move it to a block of
    // its own before writing, or the first string's text would change too.
    const Change changes[] = {
        [](KWString& s) { s.AppendText("!"); },     [](KWString& s) { s.Append(KWString("?")); },
        [](KWString& s) { s.AppendChar('c'); },     [](KWString& s) { s.AssignText("other"); },
        [](KWString& s) { s.ToUpper(); },           [](KWString& s) { s.Format("%d", 42); },
        [](KWString& s) { s.GetBuffer(10)[0] = 'Z'; s.UpdateLength(); },
        [](KWString& s) { s.Resize(s.Length()); s.MakeUnique(); },
    };
    for (Change change : changes) {
        KWString a("shared text");
        KWString b(a);
        EXPECT_EQ(a.Data(), b.Data());
        EXPECT_EQ(a.RefCount(), 2);
        change(b);
        EXPECT_STREQ(a.Text(), "shared text");
        EXPECT_EQ(a.RefCount(), 1);
    }
}

TEST_F(KWStringTest, AssignSharesAndSelfAssignKeepsCount)
{
    KWString a("abc");
    KWString b;
    b.Assign(a);
    EXPECT_EQ(b.Data(), a.Data());
    // Assigning to itself must neither add a reference nor drop one, so the count stays at 2.
    b.Assign(b);
    EXPECT_EQ(a.RefCount(), 2);
    b.Release();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(a.RefCount(), 1);
    // Appending a string to itself.
    a.Append(a);
    EXPECT_STREQ(a.Text(), "abcabc");
    // The source ends at the terminator that the first appended character overwrites. Its length
    // must be known before copying starts, or the copy would chase its own output.
    a.AppendText(a.Text() + 3);
    EXPECT_STREQ(a.Text(), "abcabcabc");
}

// Assigning a string a text from its own block: an unshared block with room is kept (the
// text moves to its start); a shared one is left to its other sharer.
TEST_F(KWStringTest, AssigningItsOwnTextKeepsAnUnsharedBlock)
{
    // 110 characters plus two fit the step of 120.
    KWString s((std::string(100, 'a') + "0123456789").c_str());  // 110 characters
    ASSERT_EQ(s.Capacity(), 120);
    const char* block = s.Data();
    s.AssignText(s.Text() + 100);
    EXPECT_STREQ(s.Text(), "0123456789");
    EXPECT_EQ(s.Length(), 10);
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(s.Capacity(), 120);
    // Source and target differ by one byte, so the move must cope with overlap.
    s.AssignText(s.Text() + 1);  // overlapping its new place
    EXPECT_STREQ(s.Text(), "123456789");
    EXPECT_EQ(s.Length(), 9);
    // A shorter text in the kept block, then one character appended: the old characters
    // behind it do not show through.
    s.AssignText("ab");
    EXPECT_EQ(s.Data(), block);
    // The block still holds "456789" from index 3 on. Without a new terminator behind the 'c' the
    // text would read "abc456789".
    s.AppendChar('c');
    EXPECT_STREQ(s.Text(), "abc");
    EXPECT_EQ(s.Length(), 3);
    s.AssignText("123456789");
    KWString shared(s);
    // The source lies in the block that this string is leaving, which the other sharer keeps
    // alive. Its count falls back to 1.
    shared.AssignText(shared.Text() + 4);
    EXPECT_STREQ(shared.Text(), "56789");
    EXPECT_STREQ(s.Text(), "123456789");
    EXPECT_EQ(s.RefCount(), 1);
}

TEST_F(KWStringTest, ConstructorWithMaximumLengthAndConcatenation)
{
    KWString cut("abcdef", 3);
    // The maximum only cuts: a limit above the text's length changes nothing, and a limit of 0
    // gives the null string.
    EXPECT_STREQ(cut.Text(), "abc");
    EXPECT_STREQ(KWString("ab", 10).Text(), "ab");
    EXPECT_EQ(KWString("abc", 0).Data(), nullptr);
    EXPECT_EQ(KWString(nullptr, 5).Data(), nullptr);
    // Past the last capacity step the block is exactly the length plus the terminator.
    KWString left(std::string(300, 'l').c_str());
    left.Append(KWString(std::string(300, 'r').c_str()));
    EXPECT_EQ(left.Length(), 600);
    EXPECT_EQ(left.Capacity(), 601);
    EXPECT_EQ(std::string(left.Text()), std::string(300, 'l') + std::string(300, 'r'));
    EXPECT_TRUE(HeapIsConsistent(Heap()));
    KWString x("x");
    KWString joined = x + "y";
    EXPECT_STREQ(joined.Text(), "xy");
    // The joined string is a temporary that lives until the end of the statement, so its text may
    // be used only within it.
    EXPECT_STREQ(("w" + joined).Text(), "wxy");
    EXPECT_STREQ((joined + joined).Text(), "xyxy");
    EXPECT_STREQ(x.Text(), "x");
}

TEST_F(KWStringTest, EqualsAndCompareNoCase)
{
    EXPECT_TRUE(KWString("abc").Equals(KWString("abc")));
    EXPECT_FALSE(KWString("abc").Equals(KWString("abd")));
    EXPECT_FALSE(KWString("abc").Equals(KWString("ab")));
    EXPECT_TRUE(KWString().Equals(KWString("")));
    struct Case { const char* a; const char* b; int result; };
    // Results are exactly -1, 0 or 1. '[' lies between 'Z' and 'a' in ASCII, so its place below
    // "a" shows that letters are compared in lower case; in upper case 'A' would come before it.
    const Case cases[] = {{"abc", "ABD", -1}, {"abc", "ab", 1},  {"Abc", "aBC", 0}, {"ab", "abc", -1},
                          {"", "a", -1},      {"", "", 0},       {"a", "", 1},
                          // Signed bytes: 0xE9 sorts below 'a'.
                          {"\xE9", "a", -1}, {"[", "a", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(KWString(c.a).CompareNoCase(KWString(c.b)), c.result) << c.a << " vs " << c.b;
    KWString s("same");
    EXPECT_EQ(s.CompareNoCase(s), 0);
}

TEST_F(KWStringTest, FindAndToUpper)
{
    KWString s("a-b-c");
    EXPECT_EQ(s.Find('-'), 1);
    EXPECT_EQ(s.Find('-', 2), 3);
    EXPECT_EQ(s.Find('-', 4), -1);
    // A negative start is refused and not treated as 0, where the 'a' would be found.
    EXPECT_EQ(s.Find('a', -1), -1);
    EXPECT_EQ(s.Find('\0'), -1);  // the terminator is not a character of the string
    const struct {
        const char* text;
        // Only a to z change. The characters ` { @ [ are the direct neighbours of the letter
        // ranges and catch a bound that is off by one; the byte 0xE9 stays as it is.
        const char* upper;
    } cases[] = {{"MiXed 123 \xE9z", "MIXED 123 \xE9Z"}, {"az{`@[", "AZ{`@["}, {"q", "Q"}};
    for (const auto& c : cases) {
        KWString mixed(c.text);
        mixed.ToUpper();
        EXPECT_STREQ(mixed.Text(), c.upper);
    }
}

TEST_F(KWStringTest, Tokens)
{
    struct Case { const char* text; int index; bool single; const char* token; };
    // Without the single flag a run of delimiters counts as one. With it, one leading delimiter is
    // skipped but a second yields an empty token: ",a" starts with "a", while ",,a" has "" at 0
    // and "a" at 1. An index that is negative or past the last token gives an empty string.
    const Case cases[] = {
        {"a,,b", 0, false, "a"}, {"a,,b", 1, false, "b"}, {"a,,b", 2, false, ""},
        {"a,,b", 1, true, ""},   {"a,,b", 2, true, "b"},  {",a", 0, false, "a"},
        {",a", 0, true, "a"},    {"a,", 1, true, ""},     {"a,", 1, false, ""},
        {",,a", 0, true, ""},    {",,a", 1, true, "a"},   {"abc", 0, true, "abc"},
        {"abc", -1, false, ""},  {"", 0, false, ""},
    };
    for (const Case& c : cases) {
        KWString s(c.text);
        EXPECT_STREQ(s.GetToken(c.index, ',', c.single).Text(), c.token)
            << "'" << c.text << "' index " << c.index << (c.single ? " single" : "");
    }
    KWString line("key = value;x");
    EXPECT_STREQ(line.GetTokenAny(0, KWString(" =;"), false).Text(), "key");
    EXPECT_STREQ(line.GetTokenAny(1, KWString(" =;"), false).Text(), "value");
    EXPECT_STREQ(line.GetTokenAny(2, KWString(" =;"), false).Text(), "x");
    // Space, '=' and space follow "key", so in single mode token 1 is the empty text between the
    // first two.
    EXPECT_STREQ(line.GetTokenAny(1, KWString(" =;"), true).Text(), "");
}

TEST_F(KWStringTest, FormatMeasuresExactly)
{
    KWString s;
    EXPECT_EQ(s.Format("%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(s.Text(), "12-ab");
    // Widths and precisions a hand-computed bound would get wrong.
    EXPECT_EQ(s.Format("%300d|%.3s|%5.1f", 7, "abcdef", 2.25), 300 + 1 + 3 + 1 + 5);
    // The number is padded on the left to 300 characters, so its digit is the last of them.
    EXPECT_EQ(s.Text()[299], '7');
    EXPECT_EQ(s.Format("%s", std::string(2000, 'q').c_str()), 2000);
    EXPECT_EQ(s.Format("%e", 1e300), static_cast<int>(std::string("1.000000e+300").size()));
    const char* none = nullptr;
    s.Format("[%s]", none);
    EXPECT_STREQ(s.Text(), "[(null)]");
    EXPECT_EQ(s.Format("%s", ""), 0);
    EXPECT_EQ(s.Data(), nullptr);
    // An argument that points into the string itself.
    s.AssignText("abc");
    // Both arguments point into the block being replaced, so it must stay intact until the new
    // text is complete.
    s.Format("%s%s", s.Text(), s.Text());
    EXPECT_STREQ(s.Text(), "abcabc");
}

TEST_F(KWStringTest, LengthsStopAt65534WithoutWrapping)
{
    const std::string big(70000, 'a');
    KWString s(big.c_str());
    EXPECT_EQ(s.Length(), KW_STRING_MAX_LENGTH);
    // The text is cut to 65534 characters, and the terminator brings the block to 65535.
    EXPECT_EQ(s.Capacity(), KW_STRING_MAX_LENGTH + 1);
    s.AppendText("more");
    s.AppendChar('b');
    s.Append(KWString("c"));
    // A full string takes no more: the three appends leave length, last character and terminator
    // as they were.
    EXPECT_EQ(s.Length(), KW_STRING_MAX_LENGTH);
    EXPECT_EQ(s.Text()[KW_STRING_MAX_LENGTH], 0);
    EXPECT_EQ(s.Text()[KW_STRING_MAX_LENGTH - 1], 'a');

    KWString near(std::string(65530, 'b').c_str());
    near.AppendText("0123456789");
    EXPECT_EQ(near.Length(), KW_STRING_MAX_LENGTH);
    // Only four places are left after 65530 characters, so the first four of the ten are kept.
    EXPECT_STREQ(near.Text() + 65530, "0123");
    // The return value is the stored length, not the 70000 characters that the format asks for.
    EXPECT_EQ(near.Format("%70000d", 1), KW_STRING_MAX_LENGTH);
    near.Resize(100000);
    EXPECT_EQ(near.Length(), KW_STRING_MAX_LENGTH);
}

}  // namespace
