#pragma once
// Stand-in for the AI character handlers (the AI-framework, monster-classes and
// monster-kinds issues build them): one character handler that is made under the class
// record of every monster, non-player character and transporter handler class the
// character triggers name. It answers the record it was made under from GetClass, so the
// trigger's class choice shows in the handler it made and is-kind-of tests follow the
// records' parents (a monster kind is an XItemHandler_Monster, every one of them an
// XItemHandler_AI_Character). It keeps the variant and notes its spawn hook, the death
// explosion and the transporter's set-up in the stand-in record.
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XTrigger_AI_Character;

class XItemHandler_AI_Character : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return m_pMadeAs ? m_pMadeAs : &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The record of a handler class by its name ("XItemHandler_Monster_Dogbot",
    // "XItemHandler_Npc", "XItemHandler_Transporter", ...); null for a name not made here.
    static const KWClassRecord* FindClass(const char* name);
    // The records made here (every name FindClass knows), in no particular order.
    static const KWClassRecord* GetClassRecords(int32_t& count);

    // The spawn hook: stores the trigger's flag-15 answer; noted as "OnSpawned" (the
    // trigger's map index, the answer).
    void OnSpawned(XTrigger_AI_Character* trigger);
    // Noted as "SpawnDeathExplosion" (the variant, the chance); with `remove` the
    // character's item is killed.
    void SpawnDeathExplosion(int32_t chance, bool remove);
    // The transporter's route (a path id), its lead-in word and the trigger's start word;
    // noted as "TransporterPath" (path, lead-in).
    void SetTransporterPath(HashCode path, uint32_t leadIn, uint32_t* startWord);
    // Noted as "TransporterSetUp".
    void SetUpTransporter();

    int32_t m_Variant = 0;
    uint8_t m_IgnoresRegion = 0;
    HashCode m_TransporterPath = 0x0B000000;
    uint32_t m_TransporterLeadIn = 0;
    uint32_t* m_pTransporterStart = nullptr;
    // The record the handler was made under (null: its own).
    const KWClassRecord* m_pMadeAs = nullptr;

    // ----- What the player's combat and interaction read (stand-in until the
    // AI-framework issue) -----
    // Whether the player may lock on to or turn its punch toward the character.
    uint8_t m_Targetable = 1;
    // A hit: noted as "AICharacterHit" (the hit flags); taken (true).
    bool OnHit() override;
    // The player's talk (the non-player characters): noted as "OnInteract".
    void OnInteract(XItem* player);
};
