/*
 * Runs the memory card's save, load and enumerate operations against a temporary folder, then its
 * dialog alone and inside a stub display. An operation is one call repeated with the same
 * arguments until it stops answering busy, so the tests check the final code and often the number
 * of calls too. Slot files are read and written directly on disk, which keeps a fault in saving
 * from hiding one in loading. Questions are answered by putting a raw word on the pad and updating
 * the window; the next call of the operation picks the answer up. The pad, frame rate and display
 * are globals, so whoever changes one has to put it back.
 */
#include "Kordwell/pc/PCMemCard.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/app/KWMemCardDlg.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/pc/PCApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/SaveSlotFileBuilder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

using TestSupport::ReadFile;
using TestSupport::SaveSlotFile;
using TestSupport::TempDir;

namespace {

// Image size of the fixture's slots. A good slot file is four bytes longer, because a 32-bit
// checksum follows the image.
constexpr uint32_t kSlotSize = 64;

// Built from the range, so zero bytes inside the image stay part of the compared text.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A pad whose first controller's raw pressed word the test sets.
class StandInPad : public KWPadInput {};

// Gives each test a card with three slots of 64 bytes under its own temporary folder, and a pad
// the test controls. The helpers hide the repeated calls an operation needs.
class MemCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zeroed first: slots from 3 on have size 0 until a test gives them one.
        KWMemCardConfig config = {};
        config.m_SlotCount = 3;
        for (int i = 0; i < 3; ++i) config.m_SlotSizes[i] = kSlotSize;
        std::strcpy(config.m_FolderName, "TovrelDemo");
        std::strcpy(config.m_SecondName, "TovrelDemo");
        card.SetConfig(&config);
        // Set directly, not through MakeSavePath, so that saves land in the temporary folder and
        // never in the user's own data.
        card.m_BasePath = (m_Dir.Path().string() + "/").c_str();
        m_SavedPad = g_PadInput;
        g_PadInput = &pad;
        // At 60 frames per second the message times equal their plain frame counts, 60 for loading
        // and 50 for saving.
        SetFrameRate(60);
    }
    void TearDown() override
    {
        // The pad is a member and dies with the fixture, so the global must stop pointing at it.
        g_PadInput = m_SavedPad;
        // Undoes the 30 frames per second that one of the tests leaves behind.
        SetFrameRate(60);
    }

    std::string Folder() const { return m_Dir / "TovrelDemo"; }
    std::string Slot(int n) const { return Folder() + "/DATA" + std::to_string(n); }
    // Writes the bytes exactly as given. A caller who wants a valid slot passes the result of
    // SaveSlotFile, which carries the trailer.
    void PutSlot(int n, const std::vector<uint8_t>& bytes) const
    {
        TestSupport::WriteFile(Slot(n), std::string(bytes.begin(), bytes.end()));
    }
    // The seed sets the pattern, so tests use different seeds to tell the old contents of a slot
    // from the new.
    static std::vector<uint8_t> Image(uint32_t seed) { return TestSupport::PatternBytes(kSlotSize, seed); }

    // Steps until the operation is no longer busy; returns the result and the calls made.
    template <typename Step>
    static int32_t Run(Step step, int* calls = nullptr, int limit = 1000)
    {
        // The count includes the call that gives the final answer. If the limit is reached the
        // result is still busy, so a stuck operation fails the caller's check and does not hang
        // the test.
        int n = 0;
        int32_t r = 0;
        do {
            r = step();
            ++n;
        } while (r == KW_MEMCARD_BUSY && n < limit);
        if (calls) *calls = n;
        return r;
    }
    // With flags 0 and an existing slot the save stops at the overwrite question, and this helper
    // would use up its limit and return busy. Tests that replace a file pass KW_MEMCARD_OVERWRITE
    // or answer the question first.
    int32_t Save(int slot, const std::vector<uint8_t>& image, uint32_t flags, int* calls = nullptr)
    {
        return Run([&] { return card.SaveSlot(slot, image.data(), flags); }, calls);
    }
    int32_t Load(int slot, std::vector<uint8_t>& buffer)
    {
        // Cleared once before the first call, so a match with the image can only come from this
        // load, and the data pointer stays the same for the whole operation.
        buffer.assign(kSlotSize, 0);
        return Run([&] { return card.LoadSlot(slot, buffer.data()); });
    }

    TempDir m_Dir;
    PCMemCard card;
    StandInPad pad;
    KWPadInput* m_SavedPad = nullptr;
};

TEST_F(MemCardTest, SaveThenLoadRoundTripWithCrcTrailer)
{
    const auto image = Image(7);
    ASSERT_EQ(Save(1, image, 0), 1);
    EXPECT_EQ(ReadFile(Slot(1)), AsText(SaveSlotFile(image)));
    // A save goes through this temporary path, and after success nothing may remain there.
    EXPECT_FALSE(std::filesystem::exists(card.TempPath(1)));
    std::vector<uint8_t> back;
    EXPECT_EQ(Load(1, back), 1);
    EXPECT_EQ(back, image);
    EXPECT_FALSE(card.IsDialogOpen());
    // Only an idle card accepts a new operation; one left running would answer 2 to the next
    // different call.
    EXPECT_EQ(card.m_Operation, KW_MEMCARD_IDLE);

    // A slot of one byte: the file is that byte and its trailer.
    card.m_Config.m_SlotSizes[3] = 1;
    const std::vector<uint8_t> tiny = {0xA7};
    ASSERT_EQ(Run([&] { return card.SaveSlot(3, tiny.data(), 0); }), 1);
    EXPECT_EQ(ReadFile(Slot(3)), AsText(SaveSlotFile(tiny)));
    uint8_t tinyBack = 0;
    // The buffer has room for the image byte alone, so the load must not put any of the trailer
    // into it.
    EXPECT_EQ(Run([&] { return card.LoadSlot(3, &tinyBack); }), 1);
    EXPECT_EQ(tinyBack, 0xA7);
}

// Each case replaces the file in slot 0 and loads it again. A result of 1 means accepted and -4
// means the contents were refused; neither may leave a dialog or a running operation behind.
TEST_F(MemCardTest, LoadAcceptsTheFixedTrailerAndRejectsBadFiles)
{
    const auto image = Image(3);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t expected;
    };
    std::vector<uint8_t> shortFile = SaveSlotFile(image);
    // 63 bytes, one less than the image itself needs.
    shortFile.resize(kSlotSize - 1);
    // The complete 64-byte image with nothing after it: the right image length alone is not
    // enough.
    std::vector<uint8_t> noTrailer(image);
    // An image whose CRC-32 (0x006539F3) has a zero top byte: its trailer cut after three
    // bytes would pass if the missing byte were read as 0.
    std::vector<uint8_t> zeroTopImage(kSlotSize, 0x5A);
    zeroTopImage[0] = 0x2F;
    zeroTopImage[1] = 0x01;
    zeroTopImage[2] = zeroTopImage[3] = 0;
    std::vector<uint8_t> cutTrailer = SaveSlotFile(zeroTopImage);
    // Checks the test data itself. The trailer ends with the CRC's top byte, so the removed byte
    // is really the zero that a careless read would fill in.
    ASSERT_EQ(cutTrailer.back(), 0);
    cutTrailer.pop_back();
    // The second case shows that kMemCardFixedTrailer is accepted in place of the image's own
    // checksum, while another wrong value is not.
    const Case cases[] = {
        {"crc", SaveSlotFile(image), 1},
        {"fixed constant", SaveSlotFile(image, kMemCardFixedTrailer), 1},
        {"wrong checksum", SaveSlotFile(image, 0x12345678), -4},
        {"short image", shortFile, -4},
        {"no trailer", noTrailer, -4},
        {"trailer cut after three bytes", cutTrailer, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutSlot(0, c.file);
        std::vector<uint8_t> back;
        EXPECT_EQ(Load(0, back), c.expected);
        // After a refused load the buffer's contents are left unchecked.
        if (c.expected == 1) {
            EXPECT_EQ(back, image);
        }
        EXPECT_FALSE(card.IsDialogOpen());
        EXPECT_EQ(card.m_Operation, KW_MEMCARD_IDLE);
    }
}

TEST_F(MemCardTest, LoadOfMissingSlotOrFolderNameGivesNoDialog)
{
    std::vector<uint8_t> buffer(kSlotSize);
    // Both failures come back from the very first call, before the loading message could open, so
    // no repeated stepping is needed.
    EXPECT_EQ(card.LoadSlot(2, buffer.data()), -2);
    // Makes a folder with the slot's own name: something exists there but cannot be read as a
    // slot, which gives -7 and not the -2 of a missing one.
    std::filesystem::create_directories(Slot(2));
    EXPECT_EQ(card.LoadSlot(2, buffer.data()), -7);
    EXPECT_FALSE(card.IsDialogOpen());
    EXPECT_EQ(card.m_Operation, KW_MEMCARD_IDLE);
}

TEST_F(MemCardTest, LoadShowsItsMessageAndCountsSixtyFrames)
{
    PutSlot(0, SaveSlotFile(Image(1)));
    std::vector<uint8_t> buffer(kSlotSize);
    // The first call only opens the message and the second reads the file. The result is then held
    // back for 60 more calls, the last of which returns 1, so the whole load takes 62 calls.
    EXPECT_EQ(card.LoadSlot(0, buffer.data()), 0);
    ASSERT_TRUE(card.IsDialogOpen());
    EXPECT_STREQ(card.m_Message.m_Text, "!LOADING SAVE GAME!");
    EXPECT_EQ(card.m_Message.m_TextId, 0x2202000Bu);
    EXPECT_EQ(card.LoadSlot(0, buffer.data()), 0);  // the read
    int calls = 0;
    EXPECT_EQ(Run([&] { return card.LoadSlot(0, buffer.data()); }, &calls), 1);
    EXPECT_EQ(calls, 60);
}

TEST_F(MemCardTest, FailedWriteKeepsTheOldSlot)
{
    // Fails after a given number of bytes in one write.
    class FailingCard : public PCMemCard {
    public:
        // Overrides the card's write step so that a failure can be produced at will.
        bool WriteBytes(int fd, const void* data, size_t n) override
        {
            // Half of the bytes really are written before the failure is reported, so there is a
            // partial temporary file to remove. The base call comes first in the condition,
            // otherwise it would be skipped.
            return PCMemCard::WriteBytes(fd, data, n / 2) && false;
        }
    } failing;
    // This is a card of its own, so it needs the fixture's configuration and base path to reach
    // the same slot files.
    failing.SetConfig(&card.m_Config);
    failing.m_BasePath = card.m_BasePath;
    const auto old = SaveSlotFile(Image(1));
    PutSlot(0, old);
    const auto image = Image(2);
    EXPECT_EQ(Run([&] { return failing.SaveSlot(0, image.data(), KW_MEMCARD_OVERWRITE); }), -4);
    // The old file survives because the new data never goes into it before the write has
    // succeeded.
    EXPECT_EQ(ReadFile(Slot(0)), std::string(old.begin(), old.end()));
    EXPECT_FALSE(std::filesystem::exists(failing.TempPath(0)));
    EXPECT_EQ(failing.m_Operation, KW_MEMCARD_IDLE);
    EXPECT_FALSE(failing.IsDialogOpen());
}

// A disk that takes only part of the file (here a file size limit of 40 bytes): the
// write fails, the old slot stays as it was and no temporary file is left.
TEST_F(MemCardTest, DiskThatTakesPartOfTheFileFailsTheSave)
{
    // Written before the limit is lowered, since the limit applies to every file this process
    // writes.
    const auto old = SaveSlotFile(Image(1));
    PutSlot(0, old);
    const auto image = Image(2);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call reports the failure to the card.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 40 bytes is less than the 64-byte image, so the limit is met inside the image. Only the soft
    // limit changes, which lets the process raise it again afterwards.
    small.rlim_cur = 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are back, so a
    // failing check cannot leave the process restricted.
    const int32_t r = Save(0, image, KW_MEMCARD_OVERWRITE);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r, -4);
    EXPECT_EQ(ReadFile(Slot(0)), AsText(old));
    EXPECT_FALSE(std::filesystem::exists(card.TempPath(0)));
    EXPECT_EQ(card.m_Operation, KW_MEMCARD_IDLE);
    EXPECT_FALSE(card.IsDialogOpen());
}

TEST_F(MemCardTest, OverwriteQuestionAnsweredFromThePad)
{
    const auto old = SaveSlotFile(Image(1));
    const auto image = Image(2);
    // The refusal comes first and must leave the old file alone; the second round writes the old
    // file again and then lets it be replaced.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        PutSlot(0, old);
        int32_t r = 0;
        // The question opens after a few calls, not necessarily on the first. The bound of 10
        // keeps a card that never asks from looping for ever.
        for (int i = 0; i < 10 && !card.IsDialogOpen(); ++i) r = card.SaveSlot(0, image.data(), 0);
        ASSERT_EQ(r, 0);
        ASSERT_TRUE(card.IsDialogOpen());
        EXPECT_STREQ(card.m_Message.m_Text, "!OVERWRITE SAVED DATA?!");
        EXPECT_EQ(card.m_Message.m_Kind, 2);
        EXPECT_EQ(card.m_Message.m_TextId, 0x2202000Au);
        EXPECT_EQ(card.m_Message.m_ButtonIds[0], 0x22020001u);
        EXPECT_EQ(card.m_Message.m_ButtonIds[1], 0x22020002u);
        // No answer: the save waits.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(card.SaveSlot(0, image.data(), 0), 0);
        KWMemCardWnd* wnd = card.m_pDialog->m_pWnd;
        ASSERT_NE(wnd, nullptr);
        // The question opens with entry 0, yes, selected. One press of down moves to entry 1, so
        // the confirm below then answers no.
        if (!yes) {
            pad.m_RawPressed[0] = kMemCardPadDown;
            wnd->Update();
        }
        pad.m_RawPressed[0] = kMemCardPadConfirm;
        wnd->Update();
        // Released again, so that no later update takes the same press as a new answer.
        pad.m_RawPressed[0] = 0;
        if (!yes) {
            // The next call picks the answer up: no ends the operation with -6 and closes the
            // dialog.
            EXPECT_EQ(card.SaveSlot(0, image.data(), 0), -6);
            EXPECT_EQ(ReadFile(Slot(0)), std::string(old.begin(), old.end()));
            EXPECT_FALSE(card.IsDialogOpen());
        } else {
            // After yes the same call swaps the question for the saving message and stays busy.
            // The remaining calls pass flags 0 and still finish, so the question is not asked
            // twice.
            EXPECT_EQ(card.SaveSlot(0, image.data(), 0), 0);
            ASSERT_TRUE(card.IsDialogOpen());
            EXPECT_STREQ(card.m_Message.m_Text, "!SAVING GAME!");
            EXPECT_EQ(card.m_Message.m_TextId, 0x22020007u);
            EXPECT_EQ(Save(0, image, 0), 1);
            const auto written = SaveSlotFile(image);
            EXPECT_EQ(ReadFile(Slot(0)), std::string(written.begin(), written.end()));
        }
    }
}

TEST_F(MemCardTest, OverwriteFlagSkipsTheQuestion)
{
    PutSlot(2, SaveSlotFile(Image(1)));
    const auto image = Image(5);
    int32_t r = 0;
    // The dialog is checked after every busy call, since a message that opened and closed again
    // would be missed by a check at the end.
    for (int i = 0; i < 200 && (r = card.SaveSlot(2, image.data(), KW_MEMCARD_OVERWRITE)) == 0; ++i)
        EXPECT_FALSE(card.IsDialogOpen());
    EXPECT_EQ(r, 1);
    const auto written = SaveSlotFile(image);
    EXPECT_EQ(ReadFile(Slot(2)), std::string(written.begin(), written.end()));
}

TEST_F(MemCardTest, FolderPathThatIsAFileGivesFileError)
{
    // A plain file stands where the save folder belongs, so the folder can be neither created nor
    // entered.
    TestSupport::WriteFile(Folder(), "not a folder");
    const auto image = Image(1);
    EXPECT_EQ(Save(0, image, 0), -7);
    EXPECT_EQ(card.m_Operation, KW_MEMCARD_IDLE);
    // A slot name taken by a folder is a file error too.
    std::filesystem::remove(Folder());
    std::filesystem::create_directories(Slot(1));
    EXPECT_EQ(Save(1, image, 0), -7);
}

TEST_F(MemCardTest, SecondOperationWhileOneRunsAnswersTwo)
{
    const auto image = Image(1);
    uint8_t mask = 0;
    std::vector<uint8_t> buffer(kSlotSize);
    // Left busy on purpose, so the calls below meet a running operation.
    ASSERT_EQ(card.SaveSlot(0, image.data(), 0), 0);
    // The refusal is immediate and leaves the running save undisturbed: it goes on to finish with
    // 1 below.
    EXPECT_EQ(card.LoadSlot(0, buffer.data()), 2);
    EXPECT_EQ(card.EnumerateSlots(&mask), 2);
    EXPECT_EQ(Save(0, image, 0), 1);
    ASSERT_EQ(card.LoadSlot(0, buffer.data()), 0);
    EXPECT_EQ(card.SaveSlot(0, image.data(), 0), 2);
}

TEST_F(MemCardTest, SavingMessageStaysFiftyFramesScaledByTheFrameFactor)
{
    const auto image = Image(1);
    // The message lasts the same time at both rates: 50 frames at 60 per second and 25 at 30 are
    // both 5/6 of a second.
    for (auto [rate, expected] : {std::pair{60u, 50}, std::pair{30u, 25}}) {
        SCOPED_TRACE(rate);
        SetFrameRate(rate);
        // Through the write step.
        int32_t r = 0;
        // The step is tested before each call, so no frame of step 8 is used up before the count
        // starts. The second round depends on the finished save having left step 8, and on the
        // overwrite flag, because the first round's file is there by then.
        while (card.m_Step != 8 && (r = card.SaveSlot(0, image.data(), KW_MEMCARD_OVERWRITE | KW_MEMCARD_SHOW_DIALOG)) == 0) {
        }
        ASSERT_EQ(r, 0);
        EXPECT_TRUE(card.IsDialogOpen());
        EXPECT_STREQ(card.m_Message.m_Text, "!SAVING GAME!");
        int calls = 0;
        // The flags no longer matter at this point: the message stays open and the existing file
        // brings no question.
        EXPECT_EQ(Run([&] { return card.SaveSlot(0, image.data(), 0); }, &calls), 1);
        EXPECT_EQ(calls, expected);
        EXPECT_FALSE(card.IsDialogOpen());
    }
}

TEST_F(MemCardTest, EnumerationMasksOnlySlotFiles)
{
    // Starts with all bits set, so the result shows that old bits are cleared and not merely added
    // to.
    uint8_t mask = 0xFF;
    EXPECT_EQ(Run([&] { return card.EnumerateSlots(&mask); }), 1);  // no folder yet
    EXPECT_EQ(mask, 0);

    // One byte is no valid slot, yet it counts: enumeration goes by file names and does not check
    // contents.
    PutSlot(0, {1});
    PutSlot(2, {1});
    mask = 0xFF;
    EXPECT_EQ(Run([&] { return card.EnumerateSlots(&mask); }), 1);
    // Bit n stands for slot n, so slots 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(mask, 5);

    // Near misses of the name pattern: a suffix, a sign, a number too high, a leading zero, no
    // number, lower case and a prefix.
    for (const char* name : {"DATA0.bak", "DATA-1", "DATA33", "DATA01", "DATA", "data3", "XDATA4"})
        TestSupport::WriteFile(Folder() + "/" + name, "x");
    std::filesystem::create_directories(Folder() + "/DATA5");  // a folder is no slot
    PutSlot(7, {1});
    EXPECT_EQ(Run([&] { return card.EnumerateSlots(&mask); }), 1);
    // Slot 7 adds 0x80 to the 5 from before, although the configured slot count is 3. None of the
    // other names sets a bit.
    EXPECT_EQ(mask, 0x85);

    struct Name {
        const char* name;
        int32_t slot;
    };
    // Accepted numbers run from 0 to 31, written without sign, suffix or leading zero; -1 means no
    // slot. DATA10 and DATA31 are valid names even though their numbers do not fit the eight-bit
    // mask.
    for (const Name& n : {Name{"DATA0", 0}, Name{"DATA9", 9}, Name{"DATA31", 31}, Name{"DATA32", -1},
                          Name{"DATA33", -1}, Name{"DATA-1", -1}, Name{"DATA0.bak", -1}, Name{"DATA007", -1},
                          Name{"DATA", -1}, Name{"DATA1x", -1}, Name{"DATA01", -1}, Name{"DATA00", -1},
                          Name{"DATA10", 10}})
        EXPECT_EQ(PCMemCard::SlotNumberOfName(n.name), n.slot) << n.name;
}

TEST_F(MemCardTest, SavePathIsTheUserDataFolderAndTheGameFolder)
{
    // The application's user-data folder, or the platform's when there is no application.
    PCApp* app = PCApp::Get();
    const std::string savedPath = app ? app->m_UserDataPath : std::string();
    const char* env = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv below may make the pointer from getenv invalid.
    const std::string savedEnv = env ? env : "";
    // Both sources are pointed at the temporary folder, so the test works with or without an
    // application object.
    if (app) app->m_UserDataPath = m_Dir.Path().string();
    setenv("XDG_DATA_HOME", m_Dir.Path().c_str(), 1);
    card.MakeSavePath("\\");
    if (app) app->m_UserDataPath = savedPath;
    // A variable that was not set is removed again, which differs from leaving it empty.
    if (env) setenv("XDG_DATA_HOME", savedEnv.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(card.SlotPath(2), m_Dir.Path().string() + "/TovrelDemo/DATA2");
    const auto image = Image(9);
    EXPECT_EQ(Save(2, image, 0), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(Slot(2)));
}

// --- The dialog -------------------------------------------------------------

std::string Row(const KWWnd* wnd, int row)
{
    // Far more than the 20 columns of a row and its closing zero.
    char buf[64];
    wnd->RowText(row, buf, sizeof buf);
    return buf;
}

TEST(MemCardDialogTest, TagsExpandAndWrapAtTheGridWidth)
{
    KWMemCardMessage m;
    m.m_SlotName = "Tovrel A";
    m.m_SizeKb = 51;
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    // The third text breaks before "needs", since the 16 characters of "Save to Tovrel A" plus 6
    // make 22. Its second row fills the 20 columns exactly. A longer word is cut at column 20, the
    // space at a break is dropped, and a tag without its closing bracket stays as plain text.
    const Case cases[] = {
        {"(mcSLOT) word", {"Tovrel A word"}},
        {"(mcNAME) (mcOK) (mcKB)KB", {"DoVezu OK 51KB"}},
        {"Save to (mcSLOT) needs (mcKB) KB of space", {"Save to Tovrel A", "needs 51 KB of space"}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"ABCDEFGHIJKLMNOPQRST", "UVWXYZ"}},
        {"12345678901234567890 next", {"12345678901234567890", "next"}},
        {"(mcSLOT", {"(mcSLOT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m.m_Text = c.text;
        m.m_Kind = 0;
        m.m_ButtonCount = 0;
        KWMemCardDlg dlg;
        dlg.Show(m);
        ASSERT_NE(dlg.m_pWnd, nullptr);
        ASSERT_EQ(dlg.m_pWnd->m_Columns, 20);
        ASSERT_EQ(dlg.m_pWnd->m_Rows, 15);
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(dlg.m_pWnd, static_cast<int>(i)), c.rows[i]);
        // The row after the expected ones must be empty, which catches text that wraps once too
        // often.
        EXPECT_EQ(Row(dlg.m_pWnd, static_cast<int>(c.rows.size())), "");
    }
}

TEST(MemCardDialogTest, WindowSitsAtTheScreenCentreWithButtonsOnTheLastRows)
{
    KWMemCardMessage m;
    m.m_Text = "!OVERWRITE SAVED DATA?!";
    m.m_Kind = 2;
    m.m_ButtonCount = 2;
    m.m_ButtonTexts[0] = "!YES!";
    m.m_ButtonTexts[1] = "!NO!";
    KWMemCardDlg dlg;
    dlg.Show(m);
    const KWMemCardWnd* w = dlg.m_pWnd;
    ASSERT_NE(w, nullptr);
    // With no display set here the screen counts as 640 x 480. The 240 x 180 window is centred on
    // 320, 240, so its corner lies at 200, 150.
    EXPECT_EQ(w->m_Rect[0], 320 - 120);
    EXPECT_EQ(w->m_Rect[1], 240 - 90);
    EXPECT_EQ(w->m_Rect[2], 240);
    EXPECT_EQ(w->m_Rect[3], 180);
    EXPECT_FLOAT_EQ(w->m_TextScale, 3.5f);
    EXPECT_EQ(Row(w, 0), "!OVERWRITE SAVED");
    EXPECT_EQ(Row(w, 1), "DATA?!");
    // Two buttons take the last two of the 15 rows. In kind 2 they are centred: five characters in
    // 20 columns leave (20 - 5) / 2 = 7 spaces in front, four leave 8.
    EXPECT_EQ(Row(w, 13), "       !YES!");
    EXPECT_EQ(Row(w, 14), "        !NO!");

    m.m_Kind = 1;
    m.m_ButtonCount = 2;
    // Showing again reuses the window, so w stays valid. In kind 1 each button has its letter in
    // front and is not centred.
    dlg.Show(m);
    EXPECT_EQ(Row(w, 13), " A: !YES!");
    EXPECT_EQ(Row(w, 14), " B: !NO!");
    EXPECT_EQ(dlg.Close(), 1);
    // 5 is the result when there is no window to ask.
    EXPECT_EQ(dlg.GetResult(), 5);
}

TEST(MemCardDialogTest, PadAnswers)
{
    struct Case {
        int32_t mode, entries, selected;
        std::vector<uint32_t> presses;
        int32_t result, finalSelected;
    };
    // Results count from 1 while the selection counts from 0, so confirming entry 1 in mode 2
    // gives 2. In mode 1 each entry has its own button and the selection does not move; a button
    // beyond the entry count is ignored. A result of 0 means no answer yet.
    const Case cases[] = {
        {2, 2, 0, {kMemCardPadConfirm}, 1, 0},
        {2, 2, 0, {kMemCardPadDown, kMemCardPadConfirm}, 2, 1},
        {2, 2, 0, {kMemCardPadDown, kMemCardPadDown}, 0, 1},  // not beyond the last entry
        {2, 2, 1, {kMemCardPadUp, kMemCardPadUp}, 0, 0},      // not below 0
        {1, 4, 0, {kMemCardPadEntry2}, 2, 0},
        {1, 4, 0, {kMemCardPadEntry3}, 3, 0},
        {1, 4, 0, {kMemCardPadEntry4}, 4, 0},
        {1, 2, 0, {kMemCardPadEntry4, kMemCardPadEntry3}, 0, 0},  // fewer entries
        {1, 1, 0, {kMemCardPadConfirm, kMemCardPadEntry2}, 1, 0},
        {0, 1, 0, {kMemCardPadConfirm}, 0, 0},  // a message takes no answer
    };
    StandInPad pad;
    KWPadInput* saved = g_PadInput;
    g_PadInput = &pad;
    for (const Case& c : cases) {
        // A fresh window, used without a dialog, so that no answer carries over from the case
        // before.
        KWMemCardWnd w;
        w.m_Mode = c.mode;
        w.m_EntryCount = c.entries;
        w.m_Selected = c.selected;
        for (uint32_t p : c.presses) {
            pad.m_RawPressed[0] = p;
            w.Update();
        }
        EXPECT_EQ(w.m_Result, c.result) << c.mode << " " << c.entries;
        EXPECT_EQ(w.m_Selected, c.finalSelected) << c.mode << " " << c.entries;
    }
    pad.m_RawPressed[0] = 0;
    // Only non-fatal checks run in the loop, so the global pad is restored even when a case fails.
    g_PadInput = saved;
}

// A dialog class the game installs in place of the engine's.
int g_CustomShown = 0;
class CustomDlg : public KWMemCardDlg {
public:
    static const KWClassRecord s_Class;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Only counts the call and opens no window; the card must cope with such a dialog.
    void Show(const KWMemCardMessage&) override { ++g_CustomShown; }
    int32_t GetResult() override { return 0; }
};
// The link to the base record is what lets IsKindOf accept the new class as a dialog, and the
// function in it is how the card creates one without knowing the type.
const KWClassRecord CustomDlg::s_Class = {&KWMemCardDlg::s_Class, "CustomDlg", sizeof(CustomDlg),
                                          [] { return static_cast<void*>(new CustomDlg); }, nullptr};

TEST(MemCardDialogTest, DialogComesFromTheReplaceableClassRecord)
{
    PCMemCard card;
    EXPECT_EQ(card.m_pDialogClass, &KWMemCardDlg::s_Class);
    EXPECT_EQ(card.GetDialogResult(), 5);
    card.m_pDialogClass = &CustomDlg::s_Class;
    card.OpenDialog(2, 1);
    ASSERT_TRUE(card.IsDialogOpen());
    EXPECT_TRUE(IsKindOf(card.m_pDialog, &KWMemCardDlg::s_Class));
    EXPECT_EQ(card.m_pDialog->GetClass(), &CustomDlg::s_Class);
    EXPECT_EQ(g_CustomShown, 1);
    EXPECT_EQ(card.m_Message.m_Kind, 2);
    EXPECT_EQ(card.m_Message.m_Selected, 1);
    // The first dialog stays and nothing is shown again, so the counter remains 1.
    card.OpenDialog(0, 0);  // one dialog at a time
    EXPECT_EQ(g_CustomShown, 1);
    EXPECT_EQ(card.CloseDialog(), 1);
    EXPECT_FALSE(card.IsDialogOpen());
    // Closing with nothing open is allowed and answers 0.
    EXPECT_EQ(card.CloseDialog(), 0);
}

}  // namespace

#include "tests/support/engine/StubDisplay.h"

namespace {

TEST(MemCardDialogTest, WindowJoinsTheDisplayWhichUpdatesAndDeletesIt)
{
    KWPadInput pad;
    KWPadInput* savedPad = g_PadInput;
    KWDisplay* savedDisplay = g_Display;
    g_PadInput = &pad;
    // Allocated on the heap, because the test deletes it while the card still has a dialog open.
    auto* display = new StubDisplay;
    display->m_Mode.screenWidth = 800;
    display->m_Mode.screenHeight = 600;
    g_Display = display;
    {
        PCMemCard card;
        card.SetMessageTexts("!OVERWRITE SAVED DATA?!", 2, "!YES!", "!NO!", nullptr, nullptr);
        card.OpenDialog(2, 0);
        ASSERT_TRUE(card.IsDialogOpen());
        KWMemCardWnd* wnd = card.m_pDialog->m_pWnd;
        ASSERT_NE(wnd, nullptr);
        EXPECT_TRUE(display->IsWindowOpen(wnd));
        // The window now follows the display's mode: half of 800 x 600 is the centre, minus half
        // the window's own size.
        EXPECT_EQ(wnd->m_Rect[0], 400 - 120);
        EXPECT_EQ(wnd->m_Rect[1], 300 - 90);
        // The display's window walk reads the first pad's raw pressed word.
        pad.m_RawPressed[0] = kPadRawDpadDown;
        display->UpdateWindows();
        pad.m_RawPressed[0] = 1u << 13;
        display->UpdateWindows();
        pad.m_RawPressed[0] = 0;
        // Down moved the selection to entry 1 and the next press confirmed it, which gives result
        // 2.
        EXPECT_EQ(card.GetDialogResult(), 2);
        // Closing ends the dialog at once, but the window stays in the display's list until the
        // next walk.
        EXPECT_EQ(card.CloseDialog(), 1);
        display->UpdateWindows();  // deletes the closed window
        // The window is gone by now; its old address is only compared, never followed.
        EXPECT_FALSE(display->IsWindowOpen(wnd));
        EXPECT_EQ(display->m_Windows.m_pFirst, nullptr);
        // A dialog still open when the display goes leaves the window to the display.
        card.OpenDialog(0, 0);
        // The global leaves the display before it is deleted, so nothing can reach it through the
        // pointer afterwards.
        g_Display = savedDisplay;
        delete display;
        // Makes the second delete at the end of the test do nothing.
        display = nullptr;
        // The display has already deleted the window, so closing must succeed without touching it.
        EXPECT_EQ(card.CloseDialog(), 1);
    }
    g_Display = savedDisplay;
    delete display;
    g_PadInput = savedPad;
}

}  // namespace
