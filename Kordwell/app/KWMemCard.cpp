/*
 * Answers the storage steps at once without touching any storage, and runs the message dialog for
 * real. A caller fills m_Message through a setter, then OpenDialog builds a dialog from the class
 * record and shows it. GetDialogResult can then be polled until CloseDialog takes the dialog down.
 */
#include "Kordwell/app/KWMemCard.h"

#include "Kordwell/app/KWMemCardDlg.h"

KWMemCard::KWMemCard() : m_pDialogClass(&KWMemCardDlg::s_Class) {}

KWMemCard::~KWMemCard()
{
    delete m_pDialog;
    m_pDialog = nullptr;
}

bool KWMemCard::SetConfig(const void*) { return true; }

int32_t KWMemCard::GetPendingMessage(uint8_t* out)
{
    if (out) *out = 0;
    return KW_MEMCARD_DONE;
}

int32_t KWMemCard::CheckReady(int32_t) { return KW_MEMCARD_DONE; }
int32_t KWMemCard::PrepareStorage() { return KW_MEMCARD_DONE; }

int32_t KWMemCard::EnumerateSlots(uint8_t* mask)
{
    if (mask) *mask = 0;
    return KW_MEMCARD_DONE;
}

// Negative is a failure by the step convention, so a caller does not wait for more steps.
int32_t KWMemCard::SaveSlot(int32_t, const void*, uint32_t) { return -1; }
int32_t KWMemCard::LoadSlot(int32_t, void*) { return -1; }
int32_t KWMemCard::GetStorageState() { return 255; }
void KWMemCard::MakeSavePath(const char*) {}

void KWMemCard::OpenDialog(int32_t kind, int32_t selected)
{
    // Tested before m_Message is touched, so a refused call leaves the open dialog's message as it
    // was.
    if (m_Busy || m_pDialog) return;
    m_Message.m_Kind = kind;
    m_Message.m_Selected = static_cast<uint8_t>(selected);
    if (!m_pDialogClass) return;
    // Create gives an untyped pointer, so a replacement class must derive from KWMemCardDlg and
    // return that base's address.
    m_pDialog = static_cast<KWMemCardDlg*>(m_pDialogClass->Create());
    if (m_pDialog) m_pDialog->Show(m_Message);
}

int32_t KWMemCard::CloseDialog()
{
    if (!m_pDialog) return 0;
    const int32_t result = m_pDialog->Close();
    delete m_pDialog;
    m_pDialog = nullptr;
    return result;
}

int32_t KWMemCard::GetDialogResult() { return m_pDialog ? m_pDialog->GetResult() : 5; }

void KWMemCard::SetMessageTexts(const char* text, uint16_t buttonCount, const char* button1, const char* button2,
                                const char* button3, const char* button4)
{
    if (m_Busy) return;
    // Only the pointers are kept, so the texts must outlive the message's use.
    m_Message.m_Text = text;
    m_Message.m_ButtonCount = buttonCount;
    m_Message.m_ButtonTexts[0] = button1;
    m_Message.m_ButtonTexts[1] = button2;
    m_Message.m_MoreWords[0] = button3;
    m_Message.m_MoreWords[1] = button4;
}

void KWMemCard::SetMessageIds(HashCode text, uint16_t buttonCount, HashCode button1, HashCode button2,
                              uint32_t word1, uint32_t word2)
{
    if (m_Busy) return;
    m_Message.m_TextId = text;
    m_Message.m_ButtonCount = buttonCount;
    m_Message.m_ButtonIds[0] = button1;
    m_Message.m_ButtonIds[1] = button2;
    m_Message.m_Words[0] = word1;
    m_Message.m_Words[1] = word2;
}
