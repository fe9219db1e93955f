#pragma once
// XTrigger_RangeActivated: the base of the kinds that watch for an activator coming
// within a range (|parameter word 0| tenths of a unit, squared distance strictly below)
// of the trigger's placement position and act once when it enters. The range test runs
// on every 5th active frame and on the dormant periods; leaving the range re-arms the
// trigger. State block (28 bytes): reserved word, state word, 16 reserved bytes, the
// triggered flag, 3 reserved bytes.
#include "Code/Game/items/XTrigger.h"

class KWGeoFileHeader;

class XTrigger_RangeActivated : public XTrigger {
public:
    static constexpr int32_t kStateSize = 28;
    // The active step runs the range test when the counter passes this.
    static constexpr uint32_t kActiveSteps = 4;
    // The squared distance used when there is nothing to measure.
    static constexpr float kNoDistance = 999999.0f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t ProcessKind() override;
    uint32_t ProcessDormant() override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    // The nearest item of game item list 0 by horizontal distance becomes the activator.
    bool IsActivatorInRange() override;

    virtual void OnActivatorEntered() {}
    virtual void MarkTriggered() { m_Triggered = 1; }
    virtual void ClearTriggered() { m_Triggered = 0; }

    // |word 0| x 0.1, squared.
    float GetRangeSquared() const;

    static void* Create();
    static const KWClassRecord s_Class;

    XItem* m_pActivator = nullptr;
    uint8_t m_Triggered = 0;

protected:
    // The player kinds' test: the player within the range in 3-D (the squared bound
    // widened by `margin`); the player then becomes the activator (otherwise the
    // activator stays as it was).
    bool IsPlayerInRange(float margin = 0.0f);
    // The sub-file kinds' scan of words 1..7: words 1 and 4 select a file (none when the
    // word is no level file code, or, with keepSelection, the previous selection stays);
    // each other word that is a sub-file code of a selected loaded file goes to fn.
    void ScanSubFiles(bool keepSelection, void (*fn)(KWGeoFileHeader& file, uint32_t subFile)) const;
    // Parameter word j (1..7) of the file kinds.
    uint32_t FileWord(int32_t j) const { return m_Parameters[j]; }
};
