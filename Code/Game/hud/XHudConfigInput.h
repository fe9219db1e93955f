#pragma once
// XHudConfigInput: the popup of the control screens that captures one binding. It asks
// for a key or pad button for the action its "(ACTION)" tag names, takes the first one
// pressed, reports a conflict with the bindings already captured in a configure-all
// pass (and waits on), and fades out and in between the actions of a pass. One popup
// at a time; the global pointer forgets it when it is deleted.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

class KWWideString;

class XHudConfigInput : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000285;
    static constexpr uint32_t kFrontEndFile = 0x0100000a;
    static constexpr uint32_t kLevelFile = 0x01000006;
    // Text channels of the popup's script: the prompt and the conflict line (each with a
    // keyboard variant of its text).
    static constexpr int32_t kPromptText = 0x49000060, kKeyboardPromptText = 0x49000061;
    static constexpr int32_t kConflictText = 0x490000c2, kKeyboardConflictText = 0x490000c3;
    // The keyboard's cancel key.
    static constexpr uint32_t kCancelKey = 41;
    enum FadeState : int32_t { kShown = 0, kHidden = 1, kFadingOut = 2, kFadingIn = 3 };
    enum DeviceKind : int32_t { kKeyboard = 1, kPad = 2 };

    XHudConfigInput();
    ~XHudConfigInput() override;

    // Creates and loads the popup on first use (device: the control device option's
    // value, kind in the high 16 bits). True and the code once the capture is done (code
    // 0: cancelled, or the popup failed to load); false while it runs. capturedCodes
    // (by action number, or null) and rowsDone (-1: none) give the conflict check.
    static bool ShowConfigInput(uint32_t device, int32_t action, int32_t& code, int32_t* capturedCodes,
                                int32_t rowsDone);
    // The popup closes itself (one without a script goes at once); true when it has gone.
    static bool CloseConfigInputWindow();
    // Between the actions of a pass: a new capture, after a fade out and in.
    static void ResetConfigInput();
    // The prompt text of the binding row's current code on the current device ("???"
    // when it has none).
    static void GetBindingText(int row, KWWideString& out);
    // The first row (0 to rowsDone - 1) whose captured code equals the code and whose
    // conflict mask shares a bit with the row of the action (-1 none).
    static int32_t FindConflict(const int32_t* capturedCodes, int32_t rowsDone, int32_t action, int32_t code);
    // The binding row of an action (-1 none).
    static int32_t RowOfAction(int32_t action);

    // ----- Element hooks -----
    void Update() override;
    bool CanClose() override;
    bool FilterTextId(XHudTextChannel& text, int32_t& textId) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    bool ResolveTag(XHudTextChannel& text, KWWideString& tag) override;
    const char* GetName() override { return "XHudConfigInput"; }

    int32_t m_DeviceKind = kKeyboard;
    int32_t m_DeviceIndex = 0;
    int32_t m_Action = 0;
    int32_t m_Result = 0;
    bool m_Done = false;
    bool m_RefreshPending = false;
    int32_t m_FadeState = kShown;
    float m_Fade = 1.0f;
    int32_t m_RowsDone = -1;
    int32_t* m_pCapturedCodes = nullptr;
    int32_t m_ConflictRow = -1;
    int32_t m_ConflictCode = -1;
    // Keys are taken from the tick after the first update.
    bool m_Armed = false;

    static XHudConfigInput* s_pCurrent;

private:
    void StepFade();
    // The texts of the prompt and the conflict line, by the fade and the conflict.
    void RefreshTexts();
    void Finish(int32_t result);
};
