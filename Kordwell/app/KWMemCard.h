#pragma once
// Save-slot storage in the manner of a console memory card: every operation (list the
// slots, save a slot, load a slot) is a step function that the game calls once a frame.
// A step returns 0 while busy, 1 when done, 2 while another operation runs, and a
// negative code on failure. While it works the storage shows short messages in a small
// dialog whose class the game can replace (m_pDialogClass).
//
// KWMemCard is the platform-neutral base; PCMemCard (Kordwell/pc) keeps the slots as files.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

struct KWClassRecord;
class KWMemCardDlg;

// The message the dialog shows. Text ids are text HashCodes (type 0x22) that a game
// dialog localises; the engine's own dialog prints the texts. A game dialog reads up to
// four options: ids m_ButtonIds then m_Words, fallback texts m_ButtonTexts then
// m_MoreWords.
struct KWMemCardMessage {
    int32_t m_Kind = 0;  // 0 message only, 1 choice list, 2 yes/no
    HashCode m_TextId = 0xFFFFFFFFu;
    HashCode m_ButtonIds[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t m_Words[2] = {};
    uint16_t m_ButtonCount = 1;
    uint8_t m_Selected = 0;
    int32_t m_SizeKb = 1;
    const char* m_SlotName = "1";
    const char* m_Text = "No Message";
    const char* m_ButtonTexts[2] = {"OK", nullptr};
    const char* m_MoreWords[2] = {};
};

// Operation codes (m_Operation).
enum KWMemCardOperation : int32_t {
    KW_MEMCARD_IDLE = 0,
    KW_MEMCARD_LISTING = 3,
    KW_MEMCARD_SAVING = 4,
    KW_MEMCARD_LOADING = 5,
};

// Step results.
enum KWMemCardResult : int32_t {
    KW_MEMCARD_BUSY = 0,
    KW_MEMCARD_DONE = 1,
    KW_MEMCARD_OTHER_RUNNING = 2,
    KW_MEMCARD_NO_SLOT = -2,        // load: no such slot
    KW_MEMCARD_BAD_DATA = -4,       // save: write failed; load: short file or bad trailer
    KW_MEMCARD_DECLINED = -6,       // save: the player declined to overwrite
    KW_MEMCARD_FILE_ERROR = -7,     // a file or folder error
};

// Save flags.
enum : uint32_t {
    KW_MEMCARD_OVERWRITE = 0x20,        // overwrite an existing slot without asking
    KW_MEMCARD_SHOW_DIALOG = 0x1000000, // show the "saving" message when no dialog is up
};

// The configuration the game hands over: slot count, one slot size per slot, folder names.
struct KWMemCardConfig {
    uint32_t m_SlotCount;
    uint32_t m_SlotSizes[8];
    char m_FolderName[32];
    char m_SecondName[32];
};
static_assert(sizeof(KWMemCardConfig) == 100, "the configuration is 100 bytes");

class KWMemCard : public KWObject {
public:
    KWMemCard();
    virtual ~KWMemCard();
    KWMemCard(const KWMemCard&) = delete;
    KWMemCard& operator=(const KWMemCard&) = delete;

    // Takes the game's 100-byte configuration (the base only answers true).
    virtual bool SetConfig(const void* config);
    // Writes 0 (no message pending) and answers done.
    virtual int32_t GetPendingMessage(uint8_t* out);
    // Storage ready check and preparation: answered done at once on this platform.
    virtual int32_t CheckReady(int32_t mode);
    virtual int32_t PrepareStorage();
    // Bit n of the mask: slot n holds a file.
    virtual int32_t EnumerateSlots(uint8_t* mask);
    virtual int32_t SaveSlot(int32_t slot, const void* image, uint32_t flags);
    virtual int32_t LoadSlot(int32_t slot, void* buffer);
    // Storage state query: 255 on this platform.
    virtual int32_t GetStorageState();
    // Base path = the application's user-data folder + text.
    virtual void MakeSavePath(const char* text);

    // Opens the dialog with m_Message when neither busy nor a dialog is open.
    void OpenDialog(int32_t kind, int32_t selected);
    // The dialog's Close result (0 without a dialog); deletes the dialog.
    int32_t CloseDialog();
    // The dialog's result, 5 without a dialog.
    int32_t GetDialogResult();
    bool IsDialogOpen() const { return m_pDialog != nullptr; }
    // Fill m_Message unless busy.
    void SetMessageTexts(const char* text, uint16_t buttonCount, const char* button1, const char* button2,
                         const char* button3, const char* button4);
    void SetMessageIds(HashCode text, uint16_t buttonCount, HashCode button1, HashCode button2, uint32_t word1,
                       uint32_t word2);

    // The dialog's class record: KWMemCardDlg's unless the game installs its own.
    const KWClassRecord* m_pDialogClass;
    KWMemCardMessage m_Message;
    KWMemCardDlg* m_pDialog = nullptr;
    uint8_t m_Busy = 0;
    uint8_t m_Flag2 = 0;
    int32_t m_Operation = KW_MEMCARD_IDLE;
    int32_t m_Step = 0;
    float m_Countdown = 0.0f;
    KWMemCardConfig m_Config = {};
    KWString m_BasePath;
};

// The trailer value the loader accepts in place of the image's CRC-32, the same for
// every slot file.
constexpr uint32_t kMemCardFixedTrailer = 0x4B574D43u;
