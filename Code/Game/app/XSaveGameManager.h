#pragma once
// The three-slot save manager: drives the save-slot storage through its flows (check
// the storage and scan the slots, rescan, save, continue without saving, new game,
// load), one step a frame, and asks the player through the message dialog on the way.
// Each flow returns 0 while busy (call again next frame), 1 done, 2 a new game has been
// started, 4 failed or cancelled, 5 storage error, 6 new game failed; its out byte is set
// while the storage reports that it is busy.
//
// The first call of a flow (or a call with restart) only starts it and returns 0.
#include "Code/Game/app/XMemcardGameSave.h"
#include "Kordwell/app/KWMemCard.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdint>

class KWMemCardDlg;
class KWViewWnd;

// The i-th of a message's four options (0-3): its text id and its fallback text.
inline HashCode MessageOptionId(const KWMemCardMessage& m, int i) { return i < 2 ? m.m_ButtonIds[i] : m.m_Words[i - 2]; }
inline const char* MessageOptionText(const KWMemCardMessage& m, int i)
{
    return i < 2 ? m.m_ButtonTexts[i] : m.m_MoreWords[i - 2];
}

class XSaveGameManager {
public:
    enum : int32_t { kBusy = 0, kDone = 1, kNewGameStarted = 2, kFailed = 4, kStorageError = 5, kNewGameFailed = 6 };
    enum : int { kFlowSave, kFlowCheck, kFlowRead, kFlowContinue, kFlowNew, kFlowLoad, kFlowCount };
    static constexpr int32_t kSlots = 3;

    XSaveGameManager() = default;
    XSaveGameManager(const XSaveGameManager&) = delete;
    XSaveGameManager& operator=(const XSaveGameManager&) = delete;

    virtual ~XSaveGameManager();                                                     // 0
    virtual const char* GetFolderName() const { return "Game"; }                     // 1
    virtual void GetGameName(KWWideString& out) const { out.AppendText("Game"); }    // 2
    virtual void GetSlotLabel(KWWideString& out, int32_t slot) const;                 // 3
    // Whether a message is showing; closing and messageSet describe the screen.
    virtual bool IsMessageShowing(uint8_t& closing, uint8_t& messageSet);            // 4
    virtual KWViewWnd* GetMessageView() { return nullptr; }                          // 5
    virtual const KWClassRecord* GetDialogClass() const;                             // 6
    virtual const KWClassRecord* GetSaveImageClass() const { return &XMemcardGameSave::s_Class; }  // 7
    virtual void FillConfig(KWMemCardConfig& config) const { (void)config; }         // 8

    // At game start: the work image, and the dialog class, configuration and save path
    // of the storage.
    void Init();
    void CreateSlotImages();
    void ReleaseSlotImages();

    int32_t RunCheckDevice(uint8_t& busy, bool restart);
    int32_t RunReadSlots(uint8_t& busy, bool restart);
    int32_t RunSaveGame(uint8_t& busy, bool restart);
    int32_t RunContinueWithoutSave(uint8_t& busy, bool restart);
    int32_t RunNewGame(int32_t slot, uint8_t& busy, bool restart);
    int32_t RunLoadGame(int32_t slot, uint8_t& busy, bool restart);

    // True once the player has answered (the answer, 1 to 4, in result).
    bool ShowMessage(int32_t kind, HashCode textId, int32_t& result, int32_t optionCount, int32_t defaultOption,
                     const HashCode (&optionIds)[4], const char* text, const char* const (&optionTexts)[4]);
    // Deletes the open message dialog.
    void CloseMessage();
    void SetMessageDepth(int32_t depth);
    // False when the slot has no image; else the text becomes the image's description.
    bool GetSlotSaveText(KWWideString& text, int32_t slot);
    // False when the slot has no image; else appends "<label> (<short description>)".
    bool GetSlotDescription(KWWideString& text, int32_t slot);
    void FormatSaveSizeKb(KWWideString& text) const;
    // The HUD's save tags: "(mcNAME)", "(mcKB)", "(mcSAVENAME)", "(mcSLOT)",
    // "(mcSAVENAME1)" to "(mcSAVENAME3)", "(mcSAVENAMEDESC1)" to "(mcSAVENAMEDESC3)" and
    // "(mcSAVEDESCSHORT1)" to "(mcSAVEDESCSHORT3)" append their text; false for any
    // other tag, and for a slot description or save text of a slot without an image.
    bool AppendSaveTag(const char* tag, KWWideString& out);
    // A message is showing (the pause screen waits for it).
    bool IsBusy()
    {
        uint8_t closing = 0, set = 0;
        return IsMessageShowing(closing, set);
    }

    int32_t m_Counters[kFlowCount] = {};
    int32_t m_ChosenSlot = -1;
    int32_t m_LastUsedSlot = -1;
    int32_t m_CurrentSlot = -1;
    uint8_t m_PresenceMask = 0;
    XMemcardGameSave* m_pWorkImage = nullptr;
    XMemcardGameSave* m_pSlotImages[kSlots] = {};
    int32_t m_SlotStatus[kSlots] = {};
    KWMemCardConfig m_Config = {};
    KWMemCardMessage m_Message;
    KWMemCardDlg* m_pDialog = nullptr;
    // The storage the flows drive; null: the program's slot files. Tests put a storage
    // of their own here to answer with the codes the slot files never give.
    KWMemCard* m_pStorage = nullptr;

private:
    KWMemCard& Storage();
    enum class SlotStep { Busy, Next, BadData, Error };
    // One step of a slot scan for the slot; error holds the storage's code.
    SlotStep StepSlot(int32_t slot, uint8_t& busy, int32_t& error);
    XMemcardGameSave* NewSlotImage();
    bool ShowOkMessage(const char* text);
};

// The save manager; null when the game has none.
extern XSaveGameManager* g_SaveGameManager;
