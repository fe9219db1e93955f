#pragma once
// XTrigger_Camera_Sequence (map trigger type 4): plays up to six timed camera shots by
// sending each link's message in turn (shot i lasts word i seconds, a float), then returns
// the camera to the follow mode, with a fade back (flag 0x1) or at once, and disables
// itself. It starts when the camera's subject comes within word 6 (tenths of a unit) or
// on message 0x100; the shots wait for the view's fade to settle, run under game mode 2
// and may show the HUD's message box (flag 0x2). No state record.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Camera_Sequence : public XTrigger {
public:
    enum : int32_t { STATE_IDLE = 0, STATE_STARTING = 1, STATE_PLAYING = 2, STATE_ENDING = 3 };
    enum : uint32_t { FLAG_FADE_BACK = 0x1, FLAG_MESSAGE_BOX = 0x2 };
    static constexpr int32_t kShotCount = 6;
    static constexpr int32_t kModeGame = 0, kModeSequence = 2;
    static constexpr int32_t kFadeTransition = 1;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Idle: starts the first shot.
    void Activate() override;
    // The sequence player, every frame (no bands).
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    // The start test (idle only).
    uint32_t ProcessKind() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    static void* Create();
    static const KWClassRecord s_Class;

    int32_t m_SequenceState = STATE_IDLE;
    uint8_t m_Shot = 0;
    float m_TimeLeft = 0.0f;

private:
    void PlayShot(int32_t i);
    // Back to game mode 0 and disabled.
    void Finish();
    uint32_t Flags() const { return m_Parameters[7]; }
};
