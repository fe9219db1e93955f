// The settings file: loading, sections, typed keys and saving.
#include "Kordwell/app/KWSettingsFile.h"
#include "tests/support/SettingsFileBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

// The loaded lines and the loaded flag are globals shared by all section objects, so the tests
// check them directly. m_Path refers to the string held by m_Settings and must stay declared after
// it, because members are initialised in declaration order.
class SettingsFile : public ::testing::Test {
protected:
    // The next section object reads the file again.
    static void Reload() { g_SettingsLoaded = 0; }
    // Copies the lines held in memory, not those on disk, so a test can tell the two apart after a
    // save or a reload.
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> v;
        for (int i = 0; i < g_SettingsLines.GetCount(); ++i) v.emplace_back(g_SettingsLines[i].Text());
        return v;
    }

    TestSupport::ScopedSettingsFile m_Settings;
    const std::string& m_Path = m_Settings.Path();
};

}  // namespace

// Loading drops empty lines at the start, joins a run of them into one, and skips "garbage", which
// is neither a header nor has an equals sign. A bare \n ends a line too, and the last line needs
// no line end.
TEST_F(SettingsFile, LoadKeepsHeadersEntriesAndSingleEmptyLines)
{
    WriteFile(m_Path, "\r\n\r\n[A]\r\nx=1\r\n\r\n\r\ngarbage\r\n[B]\ny=2");
    KWSettingsSection b("B");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[A]", "x=1", "", "[B]", "y=2"}));
    // Header positions count the kept lines: [A] is 0, x=1 is 1, the empty line is 2, so [B] is 3.
    EXPECT_EQ(b.m_HeaderLine, 3);
    EXPECT_EQ(b.GetUnsigned("y", 7), 2u);
    EXPECT_EQ(b.GetUnsigned("x", 7), 7u);  // x belongs to A
    KWSettingsSection a("A");
    EXPECT_EQ(a.GetUnsigned("x", 7), 1u);
    KWSettingsSection lower("a");  // names compare case-sensitively
    EXPECT_EQ(lower.m_HeaderLine, -1);
}

// A missing file still counts as loaded, with no lines, so each read returns the default passed
// in.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstSaveCreatesFoldersAndFile)
{
    ASSERT_FALSE(std::filesystem::exists(m_Settings.Dir() / "TovrelDemo"));
    {
        KWSettingsSection s("Options");
        KWString text;
        s.GetString(text, "Name", "none");
        EXPECT_STREQ(text.Text(), "none");
        EXPECT_EQ(s.GetUnsigned("Volume", 80), 80u);
        EXPECT_EQ(g_SettingsLoaded, 1);
        s.SetUnsigned("Volume", 65);
    }
    // A new section is written with an empty line before its header, even when it is the first
    // one. Loading drops that line again.
    EXPECT_EQ(ReadFile(m_Path), "\r\n[Options]\r\nVolume=65\r\n");
    // Nothing is left beside the file.
    EXPECT_FALSE(std::filesystem::exists(m_Path + ".tmp"));
    // Without this the next section would find 65 in the lines still in memory and prove nothing
    // about the file.
    Reload();
    KWSettingsSection s("Options");
    EXPECT_EQ(s.GetUnsigned("Volume", 80), 65u);
}

// A new key goes directly below its header, so keys added later stand higher: "a" then "b" gives
// b=2 above a=1. A new section goes to the end.
TEST_F(SettingsFile, PlacementOfNewSectionsAndKeys)
{
    WriteFile(m_Path, "[S]\r\nold=1\r\n[T]\r\nt=1\r\n");
    {
        KWSettingsSection s("S");
        s.SetString("a", "1");
        s.SetString("b", "2");
        s.SetString("old", "3");  // replaced in place
        KWSettingsSection n("N");
        n.SetUnsigned("n", 5);
        KWSettingsSection f("T");
        f.SetFloat("f", 0.5f);
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[S]", "b=2", "a=1", "old=3", "[T]", "f=0.500000", "t=1", "",
                                                 "[N]", "n=5"}));
    EXPECT_EQ(ReadFile(m_Path), "[S]\r\nb=2\r\na=1\r\nold=3\r\n[T]\r\nf=0.500000\r\nt=1\r\n\r\n[N]\r\nn=5\r\n");
}

// A key is the whole text before the first equals sign, so "ke" finds neither "k" nor "key", and
// the empty key finds "=empty". Numbers use their leading digits, 12 from "12abc"; with no digits
// the default is returned.
TEST_F(SettingsFile, ValuesEndAtASecondEqualsAndKeysMatchExactly)
{
    WriteFile(m_Path, "[S]\r\nk=a=b\r\nkey=x\r\nnum=12abc\r\nbad=abc\r\n=empty\r\n");
    KWSettingsSection s("S");
    KWString v;
    s.GetString(v, "k", "-");
    EXPECT_STREQ(v.Text(), "a");
    s.GetString(v, "ke", "-");
    EXPECT_STREQ(v.Text(), "-");
    s.GetString(v, "", "-");
    EXPECT_STREQ(v.Text(), "empty");
    EXPECT_EQ(s.GetUnsigned("num", 0), 12u);
    EXPECT_EQ(s.GetUnsigned("bad", 9), 9u);
    s.SetString("ke", "y");  // a new key: "key" and "k" are not "ke"
    EXPECT_EQ(Lines()[1], "ke=y");
    // Six lines were loaded and one was added, so "key" and "k" were not overwritten.
    EXPECT_EQ(g_SettingsLines.GetCount(), 7);
}

// A section runs to the next header: an empty line inside it ends nothing.
TEST_F(SettingsFile, AnEmptyLineDoesNotEndASection)
{
    WriteFile(m_Path, "[S]\r\na=1\r\n\r\nb=2\r\n[T]\r\nc=3\r\n");
    {
        KWSettingsSection s("S");
        EXPECT_EQ(s.GetUnsigned("b", 9), 2u);
        s.SetUnsigned("b", 4);  // replaced where it stands
        KWSettingsSection t("T");
        // The search for "b" stays below the [T] header and does not fall back to the entry in
        // [S].
        EXPECT_EQ(t.GetUnsigned("b", 9), 9u);
    }
    EXPECT_EQ(ReadFile(m_Path), "[S]\r\na=1\r\n\r\nb=4\r\n[T]\r\nc=3\r\n");
}

// Info lines have no equals sign, so loading skips them as it does any such text. Writing one does
// not look for an equal line, so repeats within a run stay.
TEST_F(SettingsFile, InfoLinesPileUpAndAreDroppedOnReload)
{
    {
        KWSettingsSection s("CPU Info");
        s.WriteInfoLine("MMX Present");
        s.WriteInfoLine("MMX Present");
        s.SetUnsigned("Version", 3);
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "[CPU Info]", "Version=3", "MMX Present", "MMX Present"}));
    Reload();
    KWSettingsSection s("CPU Info");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[CPU Info]", "Version=3"}));
}

// Line breaks and the 0x7F character are removed from written text, which keeps a value on one
// line. An info line also loses its opening bracket and its equals signs, so "[Fake]=1" becomes
// "Fake]1" and loads as neither header nor entry.
TEST_F(SettingsFile, WrittenTextsCannotAddLinesKeysOrSections)
{
    {
        KWSettingsSection s("Connected Device");
        s.SetString("Product", "Pad\r\n[Evil]\nk=v\x7f");
        s.WriteInfoLine("Name Pad Dev 1 \n");
        s.WriteInfoLine("[Fake]=1");
    }
    Reload();
    KWSettingsSection s("Connected Device");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[Connected Device]", "Product=Pad[Evil]k=v"}));
    KWString v;
    s.GetString(v, "Product", "");
    // The line keeps the whole text, but reading stops at the second equals sign, so "=v" is not
    // returned.
    EXPECT_STREQ(v.Text(), "Pad[Evil]k");
    KWSettingsSection evil("Evil");
    EXPECT_EQ(evil.m_HeaderLine, -1);
    // Reloading changes only the lines in memory; the file still has its first empty line and both
    // info lines, newest on top.
    EXPECT_EQ(ReadFile(m_Path), "\r\n[Connected Device]\r\nFake]1\r\nName Pad Dev 1 \r\nProduct=Pad[Evil]k=v\r\n");
}

// A save goes through a temporary file beside the real one, so failing to create it leaves the old
// contents untouched.
TEST_F(SettingsFile, AFailedSaveKeepsTheOldFile)
{
    WriteFile(m_Path, "[S]\r\nk=1\r\n");
    // The temporary file cannot be created where a folder of its name stands.
    std::filesystem::create_directories(m_Path + ".tmp");
    {
        KWSettingsSection s("S");
        s.SetUnsigned("k", 2);
        EXPECT_FALSE(SaveSettingsFile());
    }
    EXPECT_EQ(ReadFile(m_Path), "[S]\r\nk=1\r\n");
    // The lines in memory keep the change.
    KWSettingsSection s("S");
    // The loaded flag is still set, so this section uses the lines in memory; reading the file
    // again would give 1.
    EXPECT_EQ(s.GetUnsigned("k", 0), 2u);
    // Without a path there is nowhere to save.
    g_SettingsPath = KWString();
    EXPECT_FALSE(SaveSettingsFile());
}
