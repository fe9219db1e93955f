#include "Kordwell/core/KWWideString.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/engine/HeapWalker.h"

namespace {

class KWWideStringTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(HeapIsEmpty()) << "wide string blocks leaked";
        TestHeapFixture::TearDown();
    }
    static std::u16string Str(const KWWideString& s) { return s.Data() ? std::u16string(s.Data()) : u""; }
};

TEST_F(KWWideStringTest, WideningRules)
{
    KWWideString fromText("\xE9" "a");
    EXPECT_EQ(fromText.GetChar(0), 0x00E9);  // constructor: without sign
    EXPECT_EQ(fromText.GetChar(1), u'a');
    KWWideString appended;
    appended.AppendChar('\xE9');  // one character: as a signed byte
    EXPECT_EQ(appended.GetChar(0), 0xFFE9);
    appended.AppendText("\xE9");
    EXPECT_EQ(appended.GetChar(1), 0x00E9);
    appended.AppendWideChar(0x263A);
    EXPECT_EQ(Str(appended), std::u16string({char16_t(0xFFE9), char16_t(0x00E9), char16_t(0x263A)}));
    KWWideString assigned;
    assigned.AssignText("\xFF");
    EXPECT_EQ(assigned.GetChar(0), 0x00FF);
}

TEST_F(KWWideStringTest, EndOfStringReadsAndLengths)
{
    KWWideString s(u"abc");
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.GetChar(3), 0);
    EXPECT_EQ(s.GetChar(4), 0);
    EXPECT_EQ(s.GetChar(1000), 0);
    EXPECT_EQ(s.GetChar(-1), 0);
    EXPECT_EQ(s.Capacity(), 24);
    KWWideString none;
    EXPECT_EQ(none.Length(), 0);
    EXPECT_EQ(none.GetChar(0), 0);
    EXPECT_EQ(KWWideString(u"abcdef", 2).Length(), 2);
    EXPECT_EQ(KWWideString(static_cast<const char16_t*>(nullptr), 5).Data(), nullptr);
    EXPECT_EQ(KWWideString(u"").Data(), nullptr);
    EXPECT_EQ(KWWideString(static_cast<const char*>(nullptr)).Data(), nullptr);
    // Capacity steps in characters.
    EXPECT_EQ(KWWideString(std::u16string(23, u'x').c_str()).Capacity(), 56);
    EXPECT_EQ(KWWideString(std::u16string(600, u'x').c_str()).Capacity(), 601);
}

TEST_F(KWWideStringTest, CopyOnWriteAndEquality)
{
    KWWideString a(u"shared");
    KWWideString b(a);
    EXPECT_EQ(a.Data(), b.Data());
    b.AppendWide(u"!");
    EXPECT_EQ(Str(a), u"shared");
    EXPECT_EQ(Str(b), u"shared!");
    KWWideString c(a);
    c.AssignText("other");
    EXPECT_EQ(Str(a), u"shared");
    KWWideString d(a);
    d.AppendChar('x');
    EXPECT_EQ(Str(a), u"shared");
    EXPECT_EQ(a.RefCount(), 1);

    EXPECT_TRUE(KWWideString(u"same").Equals(KWWideString("same")));  // distinct blocks
    EXPECT_TRUE(KWWideString(u"same").NotEquals(KWWideString(u"sane")));
    EXPECT_TRUE(KWWideString().Equals(KWWideString(u"")));
    EXPECT_FALSE(KWWideString().Equals(KWWideString(u"a")));
    a.Append(a);
    EXPECT_EQ(Str(a), u"sharedshared");
    a.AppendWide(a.Data() + 6);
    EXPECT_EQ(Str(a), u"sharedsharedshared");
}

// Assigning a wide string a text from its own block: an unshared block with room is kept
// (the text is copied to its start); a shared one is left to its other sharer.
TEST_F(KWWideStringTest, AssigningItsOwnTextKeepsAnUnsharedBlock)
{
    KWWideString s((std::u16string(100, u'a') + u"0123456789").c_str());  // 110 characters
    ASSERT_EQ(s.Capacity(), 120);
    const char16_t* block = s.Data();
    s.AssignWide(s.Data() + 100);
    EXPECT_EQ(Str(s), u"0123456789");
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(s.Capacity(), 120);
    s.AssignWide(s.Data() + 1);  // overlapping its new place
    EXPECT_EQ(Str(s), u"123456789");
    KWWideString shared(s);
    shared.AssignWide(shared.Data() + 4);
    EXPECT_EQ(Str(shared), u"56789");
    EXPECT_EQ(Str(s), u"123456789");
    EXPECT_EQ(s.RefCount(), 1);
}

// A maximum length lets a caller pass characters without a terminator (a one-character
// array): nothing behind them is read. The characters end a page whose successor is
// unmapped, so a read past them stops the test.
TEST_F(KWWideStringTest, AMaximumLengthReadsNothingBehindIt)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    auto* end = reinterpret_cast<char16_t*>(static_cast<char*>(pages) + page);
    end[-2] = u'#';
    end[-1] = u'+';
    EXPECT_EQ(Str(KWWideString(end - 1, 1)), u"+");
    EXPECT_EQ(Str(KWWideString(end - 2, 2)), u"#+");
    munmap(pages, 2 * page);
}

// An unshared block with room for the new length and its terminator is kept; past it the
// next capacity step gets a new block with the old characters in front.
TEST_F(KWWideStringTest, BlocksGrowByCapacitySteps)
{
    KWWideString s(u"abc");
    const char16_t* block = s.Data();
    s.AppendText("defghijklmnopqrstuvw");  // 23 characters and the terminator fill 24
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(s.Capacity(), 24);
    EXPECT_EQ(s.Length(), 23);
    s.AppendWideChar(u'x');
    EXPECT_NE(s.Data(), block);
    EXPECT_EQ(s.Capacity(), 56);
    EXPECT_EQ(s.RefCount(), 1);
    EXPECT_EQ(Str(s), u"abcdefghijklmnopqrstuvwx");

    // Assigning a shorter text keeps the unshared block, one that fills it too; a longer
    // one takes its step.
    block = s.Data();
    s.AssignText("short");
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(Str(s), u"short");
    s.AssignWide(std::u16string(55, u'f').c_str());
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(s.Length(), 55);
    s.AssignWide(std::u16string(60, u'q').c_str());
    EXPECT_EQ(s.Capacity(), 120);
    EXPECT_EQ(s.Length(), 60);
    s.AssignText("");  // an empty text leaves no block
    EXPECT_EQ(s.Data(), nullptr);
    s.AppendWide(nullptr);
    s.AppendText(nullptr);
    EXPECT_EQ(s.Data(), nullptr);
    s.AppendWide(u"z");
    EXPECT_EQ(Str(s), u"z");
    EXPECT_EQ(s.Capacity(), 24);
}

// Copies and assignments share one block and count its sharers; releasing one leaves the
// other with the text.
TEST_F(KWWideStringTest, SharersAreCounted)
{
    KWWideString a(u"text");
    KWWideString b;
    b.Assign(a);
    EXPECT_EQ(b.Data(), a.Data());
    EXPECT_EQ(a.RefCount(), 2);
    b.Assign(b);
    EXPECT_EQ(a.RefCount(), 2);
    {
        KWWideString c = a;
        EXPECT_EQ(a.RefCount(), 3);
        c.Release();
        EXPECT_EQ(c.Data(), nullptr);
        EXPECT_EQ(a.RefCount(), 2);
        c.Release();  // nothing left to release
        EXPECT_EQ(c.AddRef(), 0);
        KWWideString d = a;
    }
    EXPECT_EQ(a.RefCount(), 2);
    a.Release();
    EXPECT_EQ(b.RefCount(), 1);
    EXPECT_EQ(Str(b), u"text");
    b.Release();
    EXPECT_EQ(Str(b), u"");
    // Resizing a shared string to its own length gives it a block of its own with the text.
    KWWideString f(u"resized");
    KWWideString g(f);
    g.Resize(7);
    EXPECT_NE(g.Data(), f.Data());
    EXPECT_EQ(Str(g), u"resized");
    EXPECT_EQ(f.RefCount(), 1);
    KWWideString d(u"moved");
    KWWideString e(u"old");
    e = std::move(d);
    EXPECT_EQ(Str(e), u"moved");
    EXPECT_EQ(d.Data(), nullptr);
    EXPECT_EQ(e.RefCount(), 1);
}

TEST_F(KWWideStringTest, LengthStopsAt65534)
{
    KWWideString s(std::u16string(65530, u'w').c_str());
    s.AppendText("0123456789");
    EXPECT_EQ(s.Length(), KW_WIDE_STRING_MAX_LENGTH);
    s.AppendWideChar(u'z');
    EXPECT_EQ(s.Length(), KW_WIDE_STRING_MAX_LENGTH);
    EXPECT_EQ(s.GetChar(65533), u'3');
}

}  // namespace
