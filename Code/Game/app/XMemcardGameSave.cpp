/*
 * Supplies the class record and the default slot descriptions for save images. Text is appended to
 * the caller's string, never replaced.
 */
#include "Code/Game/app/XMemcardGameSave.h"

#include "Code/Game/app/XGameApp.h"

namespace {

void* CreateGameSave() { return new XMemcardGameSave(); }

void AppendText(KWWideString& text, int32_t id, const char* fallback)
{
    // The cast also yields null when no app exists, so the fallback text is used then too.
    if (auto* app = dynamic_cast<XGameApp*>(g_App))
        app->GetText(id, text, fallback);
    else
        text.AppendText(fallback);
}

}  // namespace

const KWClassRecord XMemcardGameSave::s_Class = {nullptr, "XMemcardGameSave", int32_t(sizeof(XMemcardGameSave)),
                                                 &CreateGameSave, nullptr};

void XMemcardGameSave::GetDescription(KWWideString& text, int32_t status)
{
    // Status 2 has no case of its own and lands in the default text.
    switch (status) {
    case kStatusUnknown: text.AppendText("Status Error (XSaveStatus_Unknown)"); break;
    case kStatusEmpty: AppendText(text, 0x4900001c, "!!!Empty"); break;
    case kStatusValid: text.AppendText("!!!Save Game"); break;
    case kStatusDamaged: AppendText(text, 0x49000041, "!!!Damaged"); break;
    case kStatusNoCard: text.AppendText("Status Error (XSaveStatus_NoCard)"); break;
    default: text.AppendText("Status Error (]"); break;
    }
}
