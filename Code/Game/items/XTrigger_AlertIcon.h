#pragma once
// XTrigger_AlertIcon (map trigger type 89): offers the player an interaction icon near a
// spot. Within the horizontal radius (word 1) and the vertical reach (word 2, both tenths
// of a unit) its item becomes the player's interaction target when the player has none;
// word 0's low byte is the interaction kind the player shows (kind 10 is withheld while a
// mission runs). Word 3's low byte starts it on; the on byte is saved (28-byte record).
#include "Code/Game/items/XTrigger_PlayerHint.h"

class XTrigger_AlertIcon : public XTrigger_PlayerHint {
public:
    static constexpr int32_t kItemKind = 89;
    static constexpr uint8_t kMissionKind = 10;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t ProcessKind() override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_On); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_AlertIcon", m_On);
    }
    bool HasState() override { return true; }

    uint8_t GetIconKind() const { return uint8_t(m_Parameters[0] & 0xFF); }

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    int32_t ItemKind() const override { return kItemKind; }
};
