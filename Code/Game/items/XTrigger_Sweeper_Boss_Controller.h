#pragma once
// XTrigger_Sweeper_Boss_Controller (map trigger type 19): directs the final fight. Its
// item is the boss rider. Each frame it binds the machines of its linked
// XTrigger_Sweeper_Boss triggers (once), orders waves of monsters out of their hatches
// from the arena's wave table, opens one machine for a few seconds once more than five
// monsters came out, hands out a health pickup while the player is hurt and, from stage
// 10, brings the rider out (link 5 takes a wave's special entry, link 6 the start of the
// final phase). It publishes the application's final-boss status.
//
// At most five machines are bound: the saved hit points, the destroyed flags and the
// continue-point record hold five; further machine links are ignored. The machines, the
// rider and the pickup tell the controller when they go, and it tells them when it goes.
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class XItem;
class XItemHandler_Sweeper_Boss;
class XItemHandler_Sweeper_Boss_Corvax;

class XTrigger_Sweeper_Boss_Controller : public XTrigger {
public:
    static constexpr int32_t kMaxParts = 5;
    static constexpr int32_t kRecordSize = 24;
    static constexpr HashCode kBossFile = 0x01000051, kBossEntity = 0x0300000E;
    static constexpr HashCode kBossStartAnim = 0x09000106;
    static constexpr HashCode kArenaFile = 0x010000BC, kWaveTableEntity = 0x14000010;
    static constexpr HashCode kPickupEntity = 0x04000022;
    // The wave table: 70 rows of one {kind, count} byte pair per machine.
    static constexpr int32_t kWaveRows = 70, kWaveRowBytes = 2 * kMaxParts;
    static constexpr int32_t kWaveTableBytes = kWaveRows * kWaveRowBytes;
    static constexpr uint8_t kStartStage = 5, kTopStage = 15, kFinalStage = 10;
    static constexpr int32_t kReleasesToOpen = 5;
    static constexpr float kOpenSeconds = 4.0f;
    static constexpr float kHatchDelayStep = 20.0f;
    static constexpr float kPickupFirst = 5.0f;
    static constexpr float kSoundDistanceScale = 2.5f;
    static constexpr int32_t kSpecialLink = 5, kFinalLink = 6;
    static constexpr int kCharacterList = 1;

    XTrigger_Sweeper_Boss_Controller() { Reset(); }
    ~XTrigger_Sweeper_Boss_Controller() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Keeps the restored stage and hit points; the machines are bound again.
    void ResetAfterRestore() override;
    // Makes the boss rider when there is none, then the base activation.
    void Activate() override;
    // The fight director.
    uint32_t ProcessKind() override;
    // The 24-byte record: the stage and the five machines' hit points.
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }

    void Reset();
    // The director's step 3: binds the linked machines; true when any was bound.
    bool BindParts();
    // The machine of index i; null outside the bound ones or once it is gone.
    XItemHandler_Sweeper_Boss* GetPart(int32_t i) const;
    // A machine going away leaves its place empty.
    void ForgetPart(const XItemHandler_Sweeper_Boss* part);
    int32_t GetPartCount() const { return m_PartCount; }
    XItemHandler_Sweeper_Boss_Corvax* GetBoss() const;
    // The stage rises by one up to the top stage.
    void RaiseStage();
    // The wave table's pair of machine `part` in row (clamped to 0..69); false without a
    // table or for a part outside 0..4.
    bool GetWaveEntry(int32_t row, int32_t part, int32_t& kind, int32_t& count) const;
    // Orders row (clamped) of the table for the machine when its pair names monsters.
    void OrderWave(XItemHandler_Sweeper_Boss* part, int32_t row, float delay);
    // Link 5 takes a wave's special entry: enabled when its flag bit 0 is set.
    void RequestSpecial();
    // The AI characters of game list 1 that live; a special request counts as one.
    int32_t CountLivingCharacters() const;
    // Every AI character of game list 1 removes itself.
    static void RemoveCharacters();
    void CreateHealthPickUp();
    // Opens a random machine that is not destroyed (none when all are).
    void OpenMachine();

    int32_t m_PartCount = 0;
    GrowableArray<XItemHandler_Sweeper_Boss*> m_Parts{0, 4};
    int32_t m_SavedHits[kMaxParts] = {};
    XItem* m_pPickup = nullptr;
    int32_t m_ReleasedCount = 0;
    float m_WaveTimer = 0.0f;
    float m_PickupTimer = 0.0f;
    const uint8_t* m_pWaveTable = nullptr;
    int32_t m_WaveTableSize = 0;
    uint8_t m_Stage = kStartStage;
    uint8_t m_MaxStage = 0;
    uint8_t m_SpecialRequested = 0;
    XGeoFileHandle m_TableFile;

private:
    void OpenWaveTable();
    void PublishPartsDown();
};
