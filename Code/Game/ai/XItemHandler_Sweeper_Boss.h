#pragma once
// XItemHandler_Sweeper_Boss: one sweeper machine of the final fight. Two state machines
// run on it, each shown by a script animator of the arena's file: the main one (closed,
// opening, open, closing, hit, destroyed) and the hatch (closed, opening, open,
// closing). The fight's controller opens it for a few seconds and orders waves of
// monsters out of its hatch; an open machine loses its single hit point to one hit, and
// every counted hit raises the fight's stage. Each script reports the end of its
// movement with event 0x16000007; the value is kept per animator.
#include "Code/Game/items/XItemHandler_Script.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWItemAnimator;
class XTrigger_Sweeper_Boss_Controller;

class XItemHandler_Sweeper_Boss : public XItemHandler_Script {
public:
    enum : int32_t {
        MAIN_CLOSED = 1,
        MAIN_OPENING = 2,
        MAIN_OPEN = 3,
        MAIN_CLOSING = 4,
        MAIN_HIT = 5,
        MAIN_DESTROYED = 7,
    };
    enum : int32_t { HATCH_CLOSED = 1, HATCH_OPENING = 2, HATCH_OPEN = 3, HATCH_CLOSING = 4 };
    static constexpr int32_t kOrderNow = 3;
    static constexpr HashCode kArenaFile = 0x010000BC;
    static constexpr HashCode kBaseScript = 0x04000250;
    static constexpr HashCode kEventSignal = 0x16000007;
    static constexpr HashCode kDestroyedSound = 0x1AF0044A;
    // Frames the hatch waits after it has opened or closed.
    static constexpr float kHatchWait = 50.0f;
    // A hatch stays open while an item of this game list is this close (squared, x-z).
    static constexpr int kHatchBlockList = 8;
    static constexpr float kHatchBlockDistanceSq = 100.0f;
    // Where the n-th monster of a wave stands: (machine x, 2.4, 35 + 3 n).
    static constexpr float kSpawnHeight = 2.4f, kSpawnZ = 35.0f, kSpawnStep = 3.0f;
    static constexpr uint32_t kWaveBehaviourFlags = 0x170000;

    XItemHandler_Sweeper_Boss() = default;
    // The controller forgets the machine.
    ~XItemHandler_Sweeper_Boss() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The script step, then the environment-list bit 2 cleared and both state machines.
    bool Update() override;
    // Counts only while open: one hit point less, destroyed at 0 (sound, state 7), else
    // the hit state; the controller's stage rises either way.
    bool OnHit() override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;

    // The script code of a main or hatch state; 0 for a state without one.
    static HashCode MainScript(int32_t state);
    static HashCode HatchScript(int32_t state);
    // A change to another state swaps the state's script animator in and clears that
    // machine's signal; the same state does nothing.
    void SetMainState(int32_t state);
    void SetHatchState(int32_t state);
    void UpdateMainState();
    void UpdateHatchState();
    // Destroys the machine as a destroying hit does, without raising the stage.
    void Destroy();
    // One monster of a wave (kind from the wave table, n its place in the wave).
    void SpawnWaveMonster(int32_t kind, int32_t n);
    bool IsDestroyed() const { return m_MainState == MAIN_DESTROYED; }
    // Busy: neither closed nor destroyed.
    bool IsActive() const { return m_MainState != MAIN_CLOSED && m_MainState != MAIN_DESTROYED; }
    bool IsHatchBusy() const { return m_HatchState != HATCH_CLOSED || m_HatchOrder == kOrderNow; }

    float m_OpenTimer = 0.0f;
    float m_HatchDelay = 0.0f;
    int32_t m_PartIndex = 0;
    int32_t m_MainSignal = 0;
    int32_t m_HatchSignal = 0;
    int32_t m_MainState = MAIN_CLOSED;
    int32_t m_OpenOrder = 0;
    int32_t m_HatchState = HATCH_CLOSED;
    int32_t m_WaveRow = -1;
    XTrigger_Sweeper_Boss_Controller* m_pController = nullptr;
    KWItemAnimator* m_pMainAnimator = nullptr;
    KWItemAnimator* m_pHatchAnimator = nullptr;
    int32_t m_HatchOrder = 0;
    uint8_t m_HitPoints = 1;

private:
    // Swaps `current` for a new animator of the script (the old one marked for removal);
    // the old one stays when the new one cannot be made.
    void SwapAnimator(KWItemAnimator*& current, HashCode script);
};
