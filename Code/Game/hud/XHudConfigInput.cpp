/*
 * Captures one key or pad button for a control action through a single shared popup. Callers
 * repeat ShowConfigInput until it returns true; the first call makes the popup, and Update then
 * steps the fade, looks for a press and leaves the outcome in m_Result and m_Done for the next
 * poll. In a pass over several actions ResetConfigInput must come before the next action is asked
 * for, since a finished popup ignores the new action and returns its old result.
 * CloseConfigInputWindow ends it through the fade in CanClose.
 */
#include "Code/Game/hud/XHudConfigInput.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/pc/PCKeyboard.h"

#include <cstring>
#include <new>

XHudConfigInput* XHudConfigInput::s_pCurrent = nullptr;

namespace {

constexpr float kFadeStep = 0.1f;

bool CancelPressed()
{
    auto* keyboard = static_cast<PCKeyboard*>(g_Keyboard);
    return keyboard && keyboard->m_Pressed[XHudConfigInput::kCancelKey] != 0;
}

}  // namespace

XHudConfigInput::XHudConfigInput() { s_pCurrent = this; }

XHudConfigInput::~XHudConfigInput()
{
    // Keeps a popup that goes late from clearing the pointer to a newer one.
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

int32_t XHudConfigInput::RowOfAction(int32_t action)
{
    for (int i = 0; i < kControlBindingRows; ++i)
        if (int32_t(g_ControlBindingTable[i].m_Action) == action) return i;
    return -1;
}

// Captured codes are indexed by a row's action, not by the row number, while rowsDone counts rows.
// With rowsDone 3, rows 0 to 2 are compared; with -1 the loop does not run and nothing conflicts.
// Rows whose groups share no bit may hold the same code.
int32_t XHudConfigInput::FindConflict(const int32_t* capturedCodes, int32_t rowsDone, int32_t action, int32_t code)
{
    const int32_t own = RowOfAction(action);
    if (!capturedCodes || own < 0) return -1;
    const uint32_t mask = g_ControlBindingTable[own].m_Group;
    for (int32_t row = 0; row < rowsDone && row < kControlBindingRows; ++row) {
        const XControlBindingRow& r = g_ControlBindingTable[row];
        if (capturedCodes[r.m_Action] == code && (r.m_Group & mask) != 0) return row;
    }
    return -1;
}

bool XHudConfigInput::ShowConfigInput(uint32_t device, int32_t action, int32_t& code, int32_t* capturedCodes,
                                      int32_t rowsDone)
{
    code = 0;
    XHudConfigInput* popup = s_pCurrent;
    if (!popup) {
        try {
            popup = new XHudConfigInput();
        } catch (const std::bad_alloc&) {
            // The code is already 0 here, so the caller sees a cancelled capture.
            return true;
        }
        // A device value of 0x00020001 gives kind 2, a pad, and index 1.
        popup->m_DeviceKind = int32_t(device >> 16);
        popup->m_DeviceIndex = int32_t(device & 0xFFFF);
        popup->m_Action = action;
        popup->m_pCapturedCodes = capturedCodes;
        popup->m_RowsDone = rowsDone;
        XGameApp* app = XGameApp::Get();
        const bool frontEnd = app && app->m_CurrentState == XGameApp::kStateFrontEnd;
        if (!popup->LoadScript(kScript, frontEnd ? kFrontEndFile : kLevelFile, -1, kDefaultStart)) {
            // A popup that does not load counts as cancelled.
            popup->StartClose();
            popup->m_Done = true;
            return true;
        }
    } else if (!popup->m_Done && popup->m_Action != action) {
        // The next action of a pass.
        popup->m_Action = action;
        popup->m_pCapturedCodes = capturedCodes;
        popup->m_RowsDone = rowsDone;
    }
    if (!popup->m_Done) return false;
    code = popup->m_Result;
    return true;
}

bool XHudConfigInput::CloseConfigInputWindow()
{
    if (!s_pCurrent) return true;
    // Without a script there is nothing to fade: it goes now (as its next tick would).
    if (s_pCurrent->GetLoadState() <= XHudScriptTimeline::kReading) {
        delete s_pCurrent;
        return true;
    }
    s_pCurrent->StartClose();  // it deletes itself; its destructor forgets it
    return false;
}

// Clearing m_Done lets ShowConfigInput accept the next action. The old conflict stays until the
// fade out reaches kHidden, where m_RefreshPending makes Update drop it, set the texts again and
// fade in.
void XHudConfigInput::ResetConfigInput()
{
    XHudConfigInput* popup = s_pCurrent;
    if (!popup) return;
    popup->m_Result = 0;
    popup->m_Done = false;
    popup->m_RefreshPending = true;
    popup->m_FadeState = kFadingOut;
}

void XHudConfigInput::GetBindingText(int row, KWWideString& out)
{
    out = KWWideString();
    XGameApp* app = XGameApp::Get();
    if (row < 0 || row >= kControlBindingRows || !app) return;
    const uint32_t kind = uint32_t(app->m_Options.GetValue(0x58000016)) >> 16;
    const int32_t code = app->m_Options.GetValue(g_ControlBindingTable[row].m_OptionKey);
    if (code == 0 || !GetButtonName(uint32_t(code), kind, out)) out = KWWideString("???");
}

void XHudConfigInput::Finish(int32_t result)
{
    m_Result = result;
    m_Done = true;
}

void XHudConfigInput::StepFade()
{
    // At a frame factor of 1 a full fade takes about ten steps, at 2 about five. Both ends clamp
    // and change the state in the same step.
    const float step = kFadeStep * g_FrameRate.frameFactor;
    switch (m_FadeState) {
    case kHidden: m_Fade = 0.0f; break;
    case kFadingOut:
        m_Fade -= step;
        if (m_Fade <= 0.0f) {
            m_Fade = 0.0f;
            m_FadeState = kHidden;
        }
        break;
    case kFadingIn:
        m_Fade += step;
        if (m_Fade >= 1.0f) {
            m_Fade = 1.0f;
            m_FadeState = kShown;
        }
        break;
    default: m_Fade = 1.0f; break;
    }
    if (XHudTextChannel* prompt = FindText(kPromptText)) prompt->SetAlpha(m_Fade);
}

void XHudConfigInput::RefreshTexts()
{
    const bool keyboard = m_DeviceKind == kKeyboard;
    // The channel keeps the same id for both devices; only the text put in it differs.
    SetText(kPromptText, keyboard ? kKeyboardPromptText : kPromptText);
    if (XHudTextChannel* conflict = FindText(kConflictText)) {
        if (m_ConflictRow != -1) {
            SetText(kConflictText, keyboard ? kKeyboardConflictText : kConflictText);
            conflict->m_Flags |= XHudTextChannel::kShown;
        } else {
            conflict->m_Flags &= ~XHudTextChannel::kShown;
        }
    }
}

void XHudConfigInput::Update()
{
    if (m_Done) return;
    // Tested before the fade and the arming, so the keyboard's cancel key works in any fade state
    // and during pad captures too.
    if (CancelPressed()) {
        Finish(0);
        return;
    }
    StepFade();
    // The press that opened the popup is still "pressed" in the tick it was made in: the
    // popup takes keys from the tick after its first update.
    const bool armed = m_Armed;
    m_Armed = true;
    if (m_FadeState == kShown && armed) {
        uint32_t code = 0;
        bool pressed = false;
        if (m_DeviceKind == kKeyboard) {
            pressed = FindPressedKey(code);
        } else if (m_DeviceKind == kPad) {
            pressed = FindPressedPadButton(m_DeviceIndex, code);
        } else {
            Finish(0);
            return;
        }
        if (!pressed) return;
        const int32_t conflict = FindConflict(m_pCapturedCodes, m_RowsDone, m_Action, int32_t(code));
        // A conflict leaves m_Done false and the state kShown, so later ticks go on taking presses
        // until a code without a conflict or the cancel key ends the capture.
        if (conflict != -1) {
            m_ConflictRow = conflict;
            m_ConflictCode = int32_t(code);
            RefreshTexts();
            return;
        }
        Finish(int32_t(code));
    } else if (m_FadeState == kHidden && m_RefreshPending) {
        // The conflict must be cleared before RefreshTexts, which hides the conflict line only
        // when the row is -1.
        m_FadeState = kFadingIn;
        m_ConflictRow = -1;
        m_ConflictCode = -1;
        RefreshTexts();
        m_RefreshPending = false;
    }
}

// Each call moves the fade one step and copies it to the element's alpha. From kShown the first
// call only switches to kFadingOut; m_Fade falls from the next one. A popup caught fading in turns
// round at its current value.
bool XHudConfigInput::CanClose()
{
    StepFade();
    m_Alpha = m_Fade;
    if (m_FadeState == kShown || m_FadeState == kFadingIn) m_FadeState = kFadingOut;
    return m_FadeState == kHidden;
}

bool XHudConfigInput::FilterTextId(XHudTextChannel& text, int32_t& textId)
{
    (void)text;
    if (m_DeviceKind == kKeyboard) {
        if (textId == kPromptText) textId = kKeyboardPromptText;
        else if (textId == kConflictText) textId = kKeyboardConflictText;
    }
    return true;
}

bool XHudConfigInput::OnTextEnter(XHudTextChannel& text)
{
    return text.m_Id != kConflictText || m_ConflictRow != -1;
}

// Writes the tag only on success; the failing paths return false first. The two conflict tags need
// a recorded conflict, and "(ACTION)" needs an action that has a binding row.
bool XHudConfigInput::ResolveTag(XHudTextChannel& text, KWWideString& tag)
{
    (void)text;
    char name[32];
    if (!XHudTextChannel::TagName(tag, name, int(sizeof name))) return false;
    XGameApp* app = XGameApp::Get();
    if (!app) return false;
    KWWideString value;
    if (std::strcmp(name, "(INPUTSOURCE)") == 0) {
        app->GetDeviceName({uint32_t(m_DeviceKind), uint16_t(m_DeviceIndex)}, value);
    } else if (std::strcmp(name, "(ACTION)") == 0) {
        const int32_t row = RowOfAction(m_Action);
        if (row < 0) return false;
        app->GetText(int32_t(g_ControlBindingTable[row].m_TextId), value, g_ControlBindingTable[row].m_Label);
    } else if (std::strcmp(name, "(CONFACTION)") == 0) {
        if (m_ConflictRow < 0) return false;
        app->GetText(int32_t(g_ControlBindingTable[m_ConflictRow].m_TextId), value,
                     g_ControlBindingTable[m_ConflictRow].m_Label);
    } else if (std::strcmp(name, "(CONFBUTTON)") == 0) {
        if (m_ConflictCode < 0 || !GetButtonName(uint32_t(m_ConflictCode), uint32_t(m_DeviceKind), value)) return false;
    } else {
        return false;
    }
    tag = value;
    return true;
}
