#pragma once
// XItemHandler_Monster: the handler of every enemy machine. On top of the AI character
// it reads, once the spawner has made the item, its kind's row of the character table
// (behaviour flags, health, attack priority, explosion kinds, magnet weight, scrap
// count) and the spawner's settings (variant, path, one-hit flag); it answers the home
// range of its spawner and the attack priority the AI manager compares. The kind
// classes add their behaviour through BuildBehaviour.
//
// Every handler class here has one static class record made by MonsterClassRecord:
// its parent's record, its name, its size and a factory that makes it on the engine
// heap (null when the heap is exhausted).
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>
#include <new>

class XTrigger_AI_Character;

// The factory of a handler class: the instance on the engine heap; null without memory,
// and the block goes back when construction throws.
template <class T>
void* CreateHandlerOnHeap()
{
    void* mem = MemAlloc(sizeof(T));
    if (!mem) return nullptr;
    try {
        return new (mem) T();
    } catch (...) {
        MemFree(mem);
        throw;
    }
}

// The class record of handler class T under Parent.
template <class T, class Parent>
constexpr KWClassRecord MonsterClassRecord(const char* name)
{
    return {&Parent::s_Class, name, int32_t(sizeof(T)), &CreateHandlerOnHeap<T>, nullptr};
}

class XItemHandler_Monster : public XItemHandler_AI_Character {
public:
    // The character table's rows of the monster types.
    static constexpr uint32_t kRowSize = 24;
    static constexpr int32_t kFirstTableType = 5;

    ~XItemHandler_Monster() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;

    // The spawner's path (a path state after every builder state), one-hit flag and
    // variant, then the character table's row of that variant.
    void OnSpawned(XTrigger_AI_Character* trigger) override;
    bool IsSelfWithinHomeRange(float margin) override { return IsWithinHomeRange(GetItem(), margin); }
    // True when no range applies (no spawner, a radius below 0.001, no item) or the
    // monster stands more than 1 unit above or below the centre; else whether the item
    // lies within radius + margin of the centre horizontally. The centre is the
    // spawner's position, or the x and z of the item the monster stands on.
    bool IsWithinHomeRange(XItem* item, float margin) override;
    int32_t GetAttackPriority() override { return m_AttackPriority; }
    void AddAttackPriority(int32_t delta) override { m_AttackPriority += delta; }
    // The frame: the kind's step before, the AI character's update, the kind's step after.
    bool UpdateActive() override { return RunMonsterFrame(); }
    bool UpdateHidden() override { return RunMonsterFrame(); }
    virtual void BeforeUpdate() {}
    virtual void AfterUpdate() {}

    // The row of the monster's character type at the index: its values copied (the
    // flags ORed in). A row outside the table is not read: the values stay and one
    // line is logged. False then.
    bool ReadCharacterRow(int32_t row);
    // The record of a handler class made here by its name; null for another name.
    static const KWClassRecord* FindClass(const char* name);
    // Every record made here; their count.
    static int32_t GetClassRecords(const KWClassRecord* const** records);

    // Whether a spawner's path code names a path (all of 0x0B000000 set, not exactly it).
    static bool IsPathCode(HashCode code);

    int32_t m_AttackPriority = 0;
    uint8_t m_MagnetWeight = 0;
    uint8_t m_ScrapCount = 0;

protected:
    bool RunMonsterFrame()
    {
        BeforeUpdate();
        const bool result = UpdateCharacter();
        AfterUpdate();
        return result;
    }
};
