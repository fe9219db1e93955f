#pragma once
// XHudMessageBox: the HUD's message box (bit 0x8). It takes the front message of the
// HUD's queue, types its text out in step with the message's display time, lets the
// player pick an answer when the message has choices and plays its closing keys before
// the next message. Keys: 0 ready, 1 open (first choice), 2 second choice, 3 start of
// closing, 4 closed, 999 the end (normal box). The forced variant ignores suspension,
// never closes itself and rests at key 0 for the next message.
#include "Code/Game/hud/XHudMessage.h"
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

class XHudMessageBox : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400005b;
    static constexpr int32_t kMessageText = 0x45000027;
    static constexpr int32_t kChoiceTexts[2] = {0x4500004c, 0x4500004d};
    static constexpr int32_t kMarkers[3] = {0x15000039, 0x150000cd, 0x150000ce};
    static constexpr int kUpAction = 44, kDownAction = 45, kSelectAction = 37;
    static constexpr uint32_t kMoveSound = 0x1af002b0, kSelectSound = 0x1af002c0;

    explicit XHudMessageBox(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    virtual void OnMessageQueued();
    virtual bool IsForced() const { return false; }
    // Ends the current message at once (its speech is cancelled).
    void Dismiss();
    // Takes the front entry of the queue onto the text.
    void StartMessage(XHudTextChannel* text);
    // The typing step.
    void AdvanceText(XHudTextChannel* text);

    bool CanUpdate() override;
    void Update() override;
    bool CanClose() override;
    void OnKeyReached(int32_t key) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    const char* GetName() override { return "Message Box"; }

    uint8_t m_ClosingPhase = 0;
    float m_CloseTime = 0.0f;
    float m_TextDoneTime = 0.0f;
    XHudMessage m_Current;
    uint8_t m_HasMessage = 0;
    float m_Typed = 0.0f;
    float m_TypeSpeed = 0.0f;

protected:
    // The start frame of a key of the script (0, with one warning, when it has none).
    float KeyStart(int32_t key);
    // The closing animation's duration in ticks at rate 0.4.
    float ClosingTicks();
    // The text alphas: faded in the closing phase (or when asked), else 1.
    void FadeTexts(bool fade, bool immediate);
    // The choice input.
    void HandleChoices();
    uint8_t m_WarnedKeys = 0;
};

class XHudForcedMessageBox : public XHudMessageBox {
public:
    static constexpr uint32_t kScript = 0x0400006d;
    using XHudMessageBox::XHudMessageBox;

    void OnMessageQueued() override;
    bool IsForced() const override { return true; }
    void Update() override;
    void OnKeyReached(int32_t key) override;
    bool OnTextEnter(XHudTextChannel& text) override;
};
