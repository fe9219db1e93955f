#pragma once
// XItemHandler_Npc: the handler of the non-player characters. An AI character without a
// behaviour builder: its states come from its spawner's NPC flags when it spawns (a
// seated pose, periodic idles, a path, wandering, turning to face the player). While the
// player is near it offers itself as the player's interaction target; interacting plays
// one of the spawner's cut-scenes (briefing, reminder, completion) or shows a random
// remark in the HUD's message box, which closes again when the player walks away.
#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include <cstdint>

class XTrigger_NPC;

class XItemHandler_Npc : public XItemHandler_AI_Character {
public:
    // NPC flags (the spawner's word 2).
    enum : uint32_t {
        NPC_CUTSCENE_WITHOUT_MISSION = 0x1,
        NPC_WANDERS = 0x2,
        NPC_COMPLETION_CUTSCENE = 0x4,
        NPC_NO_TURN = 0x8,
        NPC_STATIC = 0x10,
        NPC_SEATED = 0x20,
    };
    static constexpr HashCode kSeatedIdle = 0x090000EB;
    static constexpr HashCode kSeatedIdles[2] = {0x090000EC, 0x090000ED};
    static constexpr HashCode kIdles[5] = {0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A};
    static constexpr uint8_t kSeatedIdlePriority = 3;
    static constexpr int32_t kIdleInterval = 300;
    static constexpr float kPathSpeed = 0.1f, kWanderValue = 20.0f;
    static constexpr float kTurnEnterDistance = 3.5f, kTurnStayDistance = 5.0f;
    // Remark tables that mean silence (besides 0 and -1).
    static constexpr HashCode kSilentRemarks = 0x45080000;
    // The character table's rows of non-player characters: {file, behaviour flags}.
    static constexpr uint32_t kRowSize = 8;
    static constexpr int32_t kNpcType = 11;

    // Clears the player's interaction target when it is this character's item.
    ~XItemHandler_Npc() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;

    // The AI character's spawn step, then the states and flags of the spawner's NPC flags
    // and, unless seated, the behaviour flags of the character table's row.
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    // The AI character's update, then the interaction offer.
    bool UpdateActive() override;
    bool UpdateHidden() override;
    // False with NPC flag 0x8.
    bool MayTurnInPlace() override;

    // The player interacted: a cut-scene of the spawner, or a remark.
    virtual void OnInteract(XItem* item);
    // True unless static.
    virtual bool IsInteractive() { return m_Static == 0; }

    // 1 while this character is the player's interaction target.
    uint8_t m_InteractionActive = 0;
    // 1 with NPC flag 0x10: it neither turns to the player nor offers interaction.
    uint8_t m_Static = 0;
    // 1 after it showed a remark in the message box.
    uint8_t m_Talking = 0;

private:
    // The spawner when it is a non-player character trigger, else null.
    XTrigger_NPC* GetNpcSpawner() const;
    // The offer when the player exists, no game mode is on top and the character is
    // interactive.
    void UpdateInteraction();
    void OfferInteraction(XTrigger_AI_Character* spawner);
    void SayRemark(XTrigger_NPC* spawner);
    // The behaviour flags of the character table's row at the variant; a row outside
    // the table is not read (logged).
    bool ReadCharacterRow(int32_t row);
    // The leading animations of the list the character has (stopping at the first
    // missing one) as a periodic idle; none when it has the first one neither.
    void AddPeriodicIdle(const HashCode* ids, int32_t count);
};
