/*
 * Runs the save-slot operations as resumable state machines. Each Run method keeps its step in its
 * own counter, returns kBusy while storage or a message is pending, and is called again until it
 * returns another code. A restart, or a call with the counter at 0, only sets step 10 and returns
 * kBusy. Scans load the slots into per-slot images through StepSlot, while saving and loading a
 * game go through the work image, so Init must have created that before a flow runs.
 */
#include "Code/Game/app/XSaveGameManager.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XTovrelMemcardDialog.h"
#include "Kordwell/pc/PCMemCard.h"

#include <cstdio>
#include <string>

namespace {

constexpr HashCode kNoText = 0xFFFFFFFFu;

}  // namespace

XSaveGameManager::~XSaveGameManager()
{
    // The dialog, the slot images and the work image are all owned here.
    CloseMessage();
    ReleaseSlotImages();
    delete m_pWorkImage;
    m_pWorkImage = nullptr;
}

void XSaveGameManager::GetSlotLabel(KWWideString& out, int32_t slot) const
{
    out.AppendText("GameSave #");
    // One character is appended, counted from 1: slot 0 reads "GameSave #1" and slot 2 "GameSave
    // #3".
    out.AppendChar(char('1' + slot));
}

const KWClassRecord* XSaveGameManager::GetDialogClass() const { return &KWMemCardDlg::s_Class; }

KWMemCard& XSaveGameManager::Storage() { return m_pStorage ? *m_pStorage : g_MemCard; }

bool XSaveGameManager::IsMessageShowing(uint8_t& closing, uint8_t& messageSet)
{
    // A current save/load screen counts as a showing message whatever the storage or the dialog
    // says.
    if (XSaveLoadScreen* screen = XSaveLoadScreen::s_pCurrent) {
        closing = screen->IsClosing() ? 1 : 0;
        messageSet = m_Message.m_Kind != 0 ? 1 : 0;
        return true;
    }
    closing = messageSet = 0;
    // Without a screen, nothing is showing only if storage is idle and the dialog is absent or has
    // result 5. ShowMessage takes that as its cue to show the message.
    if (Storage().m_Operation == KW_MEMCARD_IDLE && (!m_pDialog || m_pDialog->GetResult() == 5)) return false;
    return true;
}

// ---- Start-up and slot images ----------------------------------------------------------

XMemcardGameSave* XSaveGameManager::NewSlotImage()
{
    // The class record decides the concrete image type. The caller owns the result, which is null
    // when creation fails.
    auto* image = static_cast<XMemcardGameSave*>(GetSaveImageClass()->Create());
    if (image) image->NewImage(0);
    return image;
}

void XSaveGameManager::Init()
{
    delete m_pWorkImage;
    // The work image has to exist before the configuration is filled, because its size becomes the
    // size of each slot.
    m_pWorkImage = NewSlotImage();
    Storage().m_pDialogClass = GetDialogClass();
    m_Config = {};
    m_Config.m_SlotCount = kSlots;
    for (int i = 0; i < kSlots; ++i) m_Config.m_SlotSizes[i] = m_pWorkImage ? m_pWorkImage->GetSize() : 0;
    // Comes after the defaults and before SetConfig, so the storage receives the completed
    // configuration.
    FillConfig(m_Config);
    Storage().SetConfig(&m_Config);
    Storage().MakeSavePath("\\");
}

void XSaveGameManager::CreateSlotImages()
{
    for (int i = 0; i < kSlots; ++i)
        if (!m_pSlotImages[i]) {
            m_SlotStatus[i] = XMemcardGameSave::kStatusUnknown;
            m_pSlotImages[i] = NewSlotImage();
        }
}

void XSaveGameManager::ReleaseSlotImages()
{
    for (int i = 0; i < kSlots; ++i) {
        delete m_pSlotImages[i];
        m_pSlotImages[i] = nullptr;
        // The status goes back to unknown together with the image, since it described the contents
        // just deleted.
        m_SlotStatus[i] = XMemcardGameSave::kStatusUnknown;
    }
}

// ---- Messages ------------------------------------------------------------------------------

bool XSaveGameManager::ShowMessage(int32_t kind, HashCode textId, int32_t& result, int32_t optionCount,
                                   int32_t defaultOption, const HashCode (&optionIds)[4], const char* text,
                                   const char* const (&optionTexts)[4])
{
    static const char* const kFallbacks[4] = {"Opt1", "Opt2", "Opt3", "Opt4"};
    KWMemCardMessage message;
    message.m_Kind = kind;
    message.m_TextId = textId;
    message.m_ButtonIds[0] = optionIds[0];
    message.m_ButtonIds[1] = optionIds[1];
    message.m_Words[0] = optionIds[2];
    message.m_Words[1] = optionIds[3];
    message.m_ButtonCount = uint16_t(optionCount);
    // A negative default option selects the first button.
    message.m_Selected = uint8_t(defaultOption < 0 ? 0 : defaultOption);
    message.m_SizeKb = 9999;
    message.m_SlotName = "1";
    message.m_Text = text ? text : "Message";
    const char* texts[4];
    // Each missing button text gets a fallback, so ShowOkMessage yields "!OK!", "Opt2", "Opt3" and
    // "Opt4", of which a button count of 1 goes with the message.
    for (int i = 0; i < 4; ++i) texts[i] = optionTexts[i] ? optionTexts[i] : kFallbacks[i];
    message.m_ButtonTexts[0] = texts[0];
    message.m_ButtonTexts[1] = texts[1];
    message.m_MoreWords[0] = texts[2];
    message.m_MoreWords[1] = texts[3];

    if (!m_pDialog) m_pDialog = static_cast<KWMemCardDlg*>(GetDialogClass()->Create());
    if (!m_pDialog) return false;
    uint8_t closing = 0, set = 0;
    const bool showing = IsMessageShowing(closing, set);
    // The same call both opens and polls a message. It is shown when none is up, when the current
    // one is closing or when the text id differs; otherwise the dialog's answer is read.
    if (!showing || closing || m_Message.m_TextId != textId) {
        m_pDialog->Show(message);
        return false;
    }
    const int32_t answer = m_pDialog->GetResult();
    // Result 0 means no answer yet. The caller's result stays untouched until there is one.
    if (answer == 0) return false;
    result = answer;
    // Closing here makes the next call start with a new dialog instead of reading this answer
    // again.
    CloseMessage();
    return true;
}

bool XSaveGameManager::ShowOkMessage(const char* text)
{
    static const HashCode kIds[4] = {kNoText, kNoText, kNoText, kNoText};
    static const char* const kTexts[4] = {"!OK!", nullptr, nullptr, nullptr};
    int32_t answer = 0;
    // The answer itself is dropped: true just means the message was answered, so a flow repeats
    // the call on each step until then.
    return ShowMessage(2, kNoText, answer, 1, 0, kIds, text, kTexts);
}

void XSaveGameManager::CloseMessage()
{
    // The member is cleared before the delete, so code that runs during destruction finds no
    // dialog.
    KWMemCardDlg* dialog = m_pDialog;
    m_pDialog = nullptr;
    delete dialog;
}

void XSaveGameManager::SetMessageDepth(int32_t depth)
{
    auto* app = dynamic_cast<XGameApp*>(g_App);
    // Does nothing unless the running application is an XGameApp and a save/load screen is
    // current.
    if (app && XSaveLoadScreen::s_pCurrent) app->m_WindowOrder.SetWindowDepth(XSaveLoadScreen::s_pCurrent->GetWindow(), depth);
}

bool XSaveGameManager::GetSlotSaveText(KWWideString& text, int32_t slot)
{
    if (slot < 0 || slot >= kSlots || !m_pSlotImages[slot]) return false;
    // Replaces the caller's text, whereas GetSlotDescription appends to it.
    text.AssignText("");
    m_pSlotImages[slot]->GetDescription(text, m_SlotStatus[slot]);
    return true;
}

bool XSaveGameManager::GetSlotDescription(KWWideString& text, int32_t slot)
{
    if (slot < 0 || slot >= kSlots || !m_pSlotImages[slot]) return false;
    GetSlotLabel(text, slot);
    text.AppendText(" (");
    m_pSlotImages[slot]->GetShortDescription(text, m_SlotStatus[slot]);
    text.AppendText(")");
    return true;
}

void XSaveGameManager::FormatSaveSizeKb(KWWideString& text) const
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", m_Message.m_SizeKb);
    text.AppendText(number);
}

bool XSaveGameManager::AppendSaveTag(const char* tag, KWWideString& out)
{
    // Each false return leaves the output unchanged, so the caller can tell an unresolved tag from
    // a replaced one.
    if (!tag) return false;
    const std::string t(tag);
    if (t == "(mcNAME)") {
        GetGameName(out);
    } else if (t == "(mcKB)") {
        FormatSaveSizeKb(out);
    } else if (t == "(mcSAVENAME)") {
        GetSlotLabel(out, m_CurrentSlot);
    } else if (t == "(mcSLOT)") {
        out.AppendText(m_Message.m_SlotName ? m_Message.m_SlotName : "MC SLOT ERROR");
    } else {
        // The numbered tags: slots 0 to 2 as digits 1 to 3 before the closing bracket.
        if (t.size() < 4 || t.back() != ')' || t[t.size() - 2] < '1' || t[t.size() - 2] > '3') return false;
        // For "(mcSAVENAME2)" the digit before the bracket gives slot 1 and the stem is
        // "(mcSAVENAME", without digit or bracket.
        const int32_t slot = t[t.size() - 2] - '1';
        const std::string stem = t.substr(0, t.size() - 2);
        if (stem == "(mcSAVENAME") {
            GetSlotLabel(out, slot);
        } else if (stem == "(mcSAVENAMEDESC") {
            // A slot without an image leaves the tag as it is.
            KWWideString text;
            if (!GetSlotSaveText(text, slot)) return false;
            out.Append(text);
        } else if (stem == "(mcSAVEDESCSHORT") {
            if (!GetSlotDescription(out, slot)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// ---- Slot scan -------------------------------------------------------------------------------

XSaveGameManager::SlotStep XSaveGameManager::StepSlot(int32_t slot, uint8_t& busy, int32_t& error)
{
    XMemcardGameSave* image = m_pSlotImages[slot];
    // Bit n of the mask stands for slot n: mask 5 means slots 0 and 2 hold a save, and slot 1 is
    // marked empty without a read.
    if (!(m_PresenceMask & (1u << slot))) {
        m_SlotStatus[slot] = XMemcardGameSave::kStatusEmpty;
        if (image) image->NewImage(0);
        return SlotStep::Next;
    }
    // Remembered before the load so that the "(mcSAVENAME)" tag names the slot being read.
    m_CurrentSlot = slot;
    if (!image) {
        error = KW_MEMCARD_FILE_ERROR;
        return SlotStep::Error;
    }
    // The load is polled: while it is busy the caller keeps its step and comes back here for the
    // same slot.
    const int32_t r = Storage().LoadSlot(slot, image->GetData());
    busy = r == KW_MEMCARD_BUSY;
    if (r == KW_MEMCARD_BUSY) return SlotStep::Busy;
    if (r == KW_MEMCARD_DONE) {
        if (image->IsValid(slot)) {
            m_SlotStatus[slot] = XMemcardGameSave::kStatusValid;
        } else {
            // The read worked but the contents failed the check. The slot is marked damaged and
            // its image blanked, yet the scan counts it as handled.
            m_SlotStatus[slot] = XMemcardGameSave::kStatusDamaged;
            image->NewImage(0);
        }
        return SlotStep::Next;
    }
    // Bad data reported by the storage also marks the slot damaged. It has its own return value,
    // but the three scanning flows treat it like Next.
    if (r == KW_MEMCARD_BAD_DATA) {
        m_SlotStatus[slot] = XMemcardGameSave::kStatusDamaged;
        image->NewImage(0);
        return SlotStep::BadData;
    }
    error = r;
    return SlotStep::Error;
}

// ---- Flows ---------------------------------------------------------------------------------

int32_t XSaveGameManager::RunCheckDevice(uint8_t& busy, bool restart)
{
    int32_t& c = m_Counters[kFlowCheck];
    busy = 0;
    // The first call does no storage work; it only arms the flow.
    if (c == 0 || restart) {
        c = 10;
        return kBusy;
    }
    CreateSlotImages();
    for (;;) {
        switch (c) {
        case 10: c = 13; break;
        case 13: {
            const int32_t r = Storage().CheckReady(0);
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // Results -8 and -1 lead to a new game without a save slot, while other errors end the
            // check as failed.
            c = r == KW_MEMCARD_DONE ? 14 : (r == -8 || r == -1) ? 12 : 11;
            break;
        }
        case 12:
            m_pWorkImage->NewImage(0);
            // With -1 no slot counts as last used, so a later save does not start from an old one.
            m_LastUsedSlot = -1;
            m_pWorkImage->NewImage(0);
            m_pWorkImage->StartNewGame();
            c = 24;
            break;
        case 14: {
            const int32_t r = Storage().EnumerateSlots(&m_PresenceMask);
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // Here -1 restarts the check through step 20, unlike in step 13, while -8 still starts
            // a new game.
            c = r == KW_MEMCARD_DONE ? 16 : r == -8 ? 12 : r == -1 ? 20 : 11;
            break;
        }
        case 16:
        case 17:
        case 18: {
            int32_t error = 0;
            // Steps 16 to 18 stand for slots 0 to 2: step 17 scans slot 1, and after step 18 the
            // flow finishes at 23.
            switch (StepSlot(c - 16, busy, error)) {
            case SlotStep::Busy: return kBusy;
            case SlotStep::Next:
            case SlotStep::BadData: c = c == 18 ? 23 : c + 1; break;
            case SlotStep::Error: c = error == -1 ? 20 : 11; break;
            }
            break;
        }
        // Returning instead of looping gives control back to the caller before the device is
        // checked again.
        case 20: c = 10; return kBusy;
        case 23: c = 0; return kDone;
        case 24: c = 0; return kNewGameStarted;
        default: c = 0; return kFailed;  // 11
        }
    }
}

int32_t XSaveGameManager::RunReadSlots(uint8_t& busy, bool restart)
{
    int32_t& c = m_Counters[kFlowRead];
    busy = 0;
    if (c == 0 || restart) {
        c = 10;
        return kBusy;
    }
    CreateSlotImages();
    for (;;) {
        switch (c) {
        case 10: c = 12; break;
        case 12: {
            const int32_t r = Storage().EnumerateSlots(&m_PresenceMask);
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // Result -1 goes to step 13, which has no case of its own and so ends in the default
            // as a failure.
            c = r == KW_MEMCARD_DONE ? 15 : r == -1 ? 13 : 11;
            break;
        }
        case 15:
        case 16:
        case 17: {
            int32_t error = 0;
            // A damaged slot is marked and the scan goes on: one bad file must not
            // hide the slots beside it.
            switch (StepSlot(c - 15, busy, error)) {
            case SlotStep::Busy: return kBusy;
            case SlotStep::Next:
            case SlotStep::BadData: c = c == 17 ? 18 : c + 1; break;
            // Unlike the device check, this flow does not retry: a storage error on one slot ends
            // the whole read.
            case SlotStep::Error: c = 11; break;
            }
            break;
        }
        case 18: c = 0; return kDone;
        default: c = 0; return kFailed;  // 11 and 13
        }
    }
}

int32_t XSaveGameManager::RunSaveGame(uint8_t& busy, bool restart)
{
    int32_t& c = m_Counters[kFlowSave];
    busy = 0;
    if (c == 0 || restart) {
        c = 10;
        return kBusy;
    }
    for (;;) {
        switch (c) {
        case 10:
            CreateSlotImages();
            // The work image is prepared with the last used slot. The player's choice in step 15
            // replaces m_ChosenSlot afterwards, before anything is written.
            m_ChosenSlot = m_LastUsedSlot;
            // A stream that cannot be stored ends the save with a message, writing nothing.
            c = m_pWorkImage->PrepareSave(m_ChosenSlot) ? 13 : 24;
            break;
        case 13: {
            const int32_t r = Storage().CheckReady(0);
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // Result -7 shows the error message first, -5 to -3 end as a storage error, and other
            // errors fail without a message.
            c = r == KW_MEMCARD_DONE ? 25 : r == -7 ? 24 : (r >= -5 && r <= -3) ? 22 : 11;
            break;
        }
        case 25: {
            const int32_t r = Storage().EnumerateSlots(&m_PresenceMask);
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // Result -1 goes back to the readiness check within the same call, and so does a slot
            // scan that meets it.
            c = r == KW_MEMCARD_DONE ? 26 : r == -1 ? 13 : 11;
            break;
        }
        case 26:
        case 27:
        case 28: {
            int32_t error = 0;
            switch (StepSlot(c - 26, busy, error)) {
            case SlotStep::Busy: return kBusy;
            case SlotStep::Next:
            case SlotStep::BadData: c = c == 28 ? 15 : c + 1; break;
            case SlotStep::Error: c = error == -1 ? 13 : 11; break;
            }
            break;
        }
        case 15: {
            static const HashCode kIds[4] = {0x490000a4, 0x490000a5, 0x490000a6, 0x49000071};
            static const char* const kTexts[4] = {"!SLOT A!", "!SLOT B!", "!SLOT C!", "!CANCEL!"};
            int32_t answer = 0;
            if (ShowMessage(2, 0x22020009, answer, 4, 3, kIds, "!CHOOSE SLOT!", kTexts)) {
                // Answers 1 to 3 become slots 0 to 2, so answer 2 picks slot 1. Cancel is answer 4
                // and gives -1, which step 16 turns into a failure.
                m_ChosenSlot = answer >= 1 && answer <= 3 ? answer - 1 : -1;
                c = 16;
                break;
            }
            uint8_t pending = 0;
            Storage().GetPendingMessage(&pending);
            if (restart) {
                CloseMessage();
                c = 23;
                break;
            }
            return kBusy;
        }
        case 16: {
            uint8_t pending = 0;
            // The storage must have finished with its message before the write starts.
            if (Storage().GetPendingMessage(&pending) == KW_MEMCARD_BUSY) return kBusy;
            c = m_ChosenSlot >= 0 ? 17 : 11;
            break;
        }
        case 17:
            m_CurrentSlot = m_ChosenSlot;
            c = 18;
            break;
        case 18: {
            const int32_t r = Storage().SaveSlot(m_ChosenSlot, m_pWorkImage->GetData(), 0);
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            c = r == KW_MEMCARD_DONE ? 19 : 11;
            break;
        }
        case 19:
            // Updated only after a successful write, so a failed or cancelled save keeps the
            // earlier slot.
            m_LastUsedSlot = m_ChosenSlot;
            // The counter rests at 10 rather than 0, so the next call begins another save at once,
            // without the arming step.
            c = 10;
            return kDone;
        case 22: c = 10; return kStorageError;
        case 24:
            // Polled on each call until the player answers; then the flow ends as failed.
            if (!ShowOkMessage("!UNKNOWN ERROR SAVING GAME!")) return kBusy;
            c = 11;
            break;
        default: c = 10; return kFailed;  // 11 and 23
        }
    }
}

int32_t XSaveGameManager::RunContinueWithoutSave(uint8_t& busy, bool restart)
{
    int32_t& c = m_Counters[kFlowContinue];
    busy = 0;
    if (c == 0 || restart) {
        c = 10;
        return kBusy;
    }
    // The new game starts once. The counter then stays at 11, so further calls report
    // kNewGameStarted without starting it again until a restart.
    if (c == 10) {
        m_LastUsedSlot = -1;
        m_pWorkImage->NewImage(0);
        m_pWorkImage->StartNewGame();
        c = 11;
    }
    return kNewGameStarted;
}

int32_t XSaveGameManager::RunNewGame(int32_t slot, uint8_t& busy, bool restart)
{
    int32_t& c = m_Counters[kFlowNew];
    busy = 0;
    if (c == 0 || restart) {
        c = 10;
        return kBusy;
    }
    for (;;) {
        switch (c) {
        case 10:
            // A blank image is written to the slot first, and the game starts only once that write
            // is done.
            m_pWorkImage->NewImage(0);
            c = 11;
            break;
        case 11: {
            m_CurrentSlot = slot;
            const int32_t r = Storage().SaveSlot(slot, m_pWorkImage->GetData(), 0);
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // Results -8 and -1 start the game without a slot, -7 shows a message and then fails,
            // and other errors fail directly.
            c = r == KW_MEMCARD_DONE ? 13 : (r == -8 || r == -1) ? 15 : r == -7 ? 17 : 12;
            break;
        }
        case 13:
            m_LastUsedSlot = slot;
            m_pWorkImage->StartNewGame();
            c = 14;
            break;
        case 15:
            m_pWorkImage->NewImage(0);
            // Nothing was stored, so no slot is remembered for this game.
            m_LastUsedSlot = -1;
            m_pWorkImage->NewImage(0);
            // The menu selection is saved before StartNewGame runs.
            if (XGameApp* app = XGameApp::Get()) app->m_RememberedMenuSelection = XMenuScreen::s_LastSelection;
            m_pWorkImage->StartNewGame();
            c = 14;
            break;
        case 14: c = 0; return kNewGameStarted;
        case 17:
            if (!ShowOkMessage("!UNKOWN ERROR CREATING NEW GAME!")) return kBusy;
            c = 12;
            break;
        default: c = 0; return kNewGameFailed;  // 12
        }
    }
}

int32_t XSaveGameManager::RunLoadGame(int32_t slot, uint8_t& busy, bool restart)
{
    int32_t& c = m_Counters[kFlowLoad];
    busy = 0;
    CreateSlotImages();
    if (c == 0 || restart) {
        c = 10;
        return kBusy;
    }
    // Checked before the steps below use the slot as an index into the status and image arrays.
    if (slot < 0 || slot >= kSlots) {
        c = 0;
        return kFailed;
    }
    for (;;) {
        switch (c) {
        case 10: {
            const int32_t status = m_SlotStatus[slot];
            // Only statuses known to be unusable are refused. A slot with unknown status goes on
            // to the read, which decides.
            if (status == XMemcardGameSave::kStatusEmpty || status == XMemcardGameSave::kStatusDamaged ||
                status == XMemcardGameSave::kStatusNoCard) {
                c = 0;
                return kFailed;
            }
            m_LastUsedSlot = m_CurrentSlot = slot;
            c = 11;
            break;
        }
        case 11: {
            const int32_t r = Storage().LoadSlot(slot, m_pWorkImage->GetData());
            busy = r == KW_MEMCARD_BUSY;
            if (r == KW_MEMCARD_BUSY) return kBusy;
            // What was loaded must be usable: the right tag and a stream that parses.
            if (r == KW_MEMCARD_DONE && m_pWorkImage->IsValid(slot) && m_pWorkImage->HoldsReadableData()) {
                m_SlotStatus[slot] = XMemcardGameSave::kStatusValid;
                // Runs only on an image that passed both checks; the other paths blank the work
                // image instead.
                m_pWorkImage->AfterLoad();
                c = 13;
                break;
            }
            m_pWorkImage->NewImage(0);
            // Results -5 and -1 count as a missing card and end in a storage error. Anything else
            // marks the slot damaged, including a completed read whose contents fail the checks;
            // only a file error shows a message before failing.
            if (r == -5 || r == -1) {
                m_SlotStatus[slot] = XMemcardGameSave::kStatusNoCard;
                c = 14;
            } else {
                m_SlotStatus[slot] = XMemcardGameSave::kStatusDamaged;
                c = r == KW_MEMCARD_FILE_ERROR ? 16 : 15;
            }
            // The slot's own image is blanked too, so its description no longer comes from the
            // earlier contents.
            m_pSlotImages[slot]->NewImage(0);
            break;
        }
        case 13: c = 0; return kDone;
        // The slot is now marked as having no card, so another call is refused at step 10 until
        // its status changes.
        case 14: c = 10; return kStorageError;
        case 16:
            if (!ShowOkMessage("!UNKOWN ERROR LOADING GAME!")) return kBusy;
            c = 15;
            break;
        default: c = 0; return kFailed;  // 15
        }
    }
}
