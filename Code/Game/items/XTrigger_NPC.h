#pragma once
// XTrigger_NPC (map trigger type 11): places a non-player character. Word 0 is the
// variant, word 1 the path, word 2 the NPC flags (0x40 always has something to offer,
// 0x100 cut-scenes start at the NPC, 0x200 with its rotation, 0x8000 region ignored),
// word 3 the remark table, words 4-7 the script ids of its cut-scene kinds 0-3. A linked
// mission trigger gives the mission it offers (and, with that mission's word 7, the
// gadget it asks for); otherwise a linked tutorial trigger is what it offers. Its state
// record is the monster's 60 bytes and its two request flags (64 bytes).
#include "Code/Game/items/XTrigger_AI_Character.h"

#include <cstdint>

class XTrigger_Mission;
class XTrigger_Tutorial;

class XTrigger_NPC : public XTrigger_AI_Character {
public:
    static constexpr int32_t kNpcStateRecordSize = 64;
    // NPC flags (word 2).
    enum : uint32_t { NPC_ALWAYS_OFFERS = 0x40, NPC_CUTSCENE_AT_NPC = 0x100, NPC_CUTSCENE_ROTATION = 0x200 };
    static constexpr HashCode kNoMission = 0xFFFFFFFFu;
    static constexpr HashCode kNoScript = 0x04000000;
    static constexpr HashCode kGadgetBase = 0x4800000E;
    // Interaction icons.
    static constexpr int32_t kIconPlain = 2, kIconOffer = 11;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    int32_t GetVariant() override { return int32_t(m_Parameters[0]); }
    HashCode GetPathId() override { return m_Parameters[1]; }
    bool TestFlag15() override { return (m_Parameters[2] & OPT_FLAG15) != 0; }
    uint32_t GetExtraA() override { return m_Parameters[2]; }
    uint32_t GetExtraB() override { return m_Parameters[3]; }
    // Word 7 is the kind-3 cut-scene, not options.
    uint32_t GetOptionWord() override { return 0; }
    uint32_t GetNpcFlags() { return GetExtraA(); }
    uint32_t GetSpeechTable() { return GetExtraB(); }

    // The mission, request and tutorial from the links.
    void PostLink() override;
    // 0x200 marks the request handled; 0x1000 re-places the trigger.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;

    // The mission id after checking whether the player now holds the requested gadget
    // (then -1: the request failed); the request is no longer pending.
    HashCode CheckRequestedItem();
    // Starts the linked cut-scene with the script of kind 0-3 (kind 3 also marks the
    // final cut-scene played); another kind gives it no script of its own.
    void PlayCutscene(int32_t kind);
    // Starts or advances the linked tutorial; false without one or once it finished.
    bool StartTutorial();
    // The icon the player shows when facing the NPC (2 or 11).
    int32_t GetInteractionIcon();
    // Whether the NPC still has something for the player (the HUD map's marker).
    bool HasOpenRequest();

    static void* Create();
    static const KWClassRecord s_Class;

    HashCode m_MissionId = kNoMission;
    uint8_t m_RequestHandled = 0;
    uint8_t m_FinalCutscenePlayed = 0;
    uint8_t m_HasTutorial = 0;
    uint8_t m_RequestPending = 0;

private:
    bool HasMission() const { return m_MissionId != kNoMission && m_MissionId != 0x54000000; }
    XTrigger_Mission* LinkedMission() const;
    XTrigger_Tutorial* LinkedTutorial() const;
    // The mission's state in the player's mission table (-1 without a player).
    int32_t MissionState() const;
};
