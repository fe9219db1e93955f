/*
 * Prepares sphere queries against collision meshes and keeps the contact query's hit list. The
 * list is a chain of heap blocks whose first slot holds the links: AddEntry fills the last block
 * and has AddBlock append another when it is full. GetEntry walks the chain from the front, and
 * entries stay at their address until Clear, which Init also calls.
 */
#include "Kordwell/physics/KWSphereQuery.h"

#include <new>

#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWPlacementItem.h"

void KWSphereQuery::Init(const KWVector& centre, float radius, uint32_t mode)
{
    m_Centre = centre;
    m_Radius = radius;
    m_Mode = mode;
    m_Levels = {0, KWLevelChoice::kUseEntity};
    m_HitPlacement = nullptr;
    // The other hit fields keep their old values, so they mean nothing while the kind is none.
    m_Hit.m_ResultKind = kSphereResultNone;
    m_Hit.m_FeatureIndex = 0;
}

KWItem* KWSphereQuery::GetHitItem() const
{
    if (!m_HitPlacement) return nullptr;
    KWPlacementItem* root = m_HitPlacement->GetRootItem();
    return IsKindOf(root, &KWItem::s_Class) ? static_cast<KWItem*>(root) : nullptr;
}

void KWSphereContactQuery::Init(const KWVector& centre, float radius, uint32_t mode)
{
    Clear();
    m_Centre = centre;
    m_Radius = radius;
    m_Mode = mode;
    m_Levels = {0, KWLevelChoice::kUseEntity};
}

bool KWSphereContactQuery::AddBlock()
{
    auto* block = static_cast<uint8_t*>(MemAlloc(kBlockSize, 0));
    if (!block) return false;
    new (block) BlockLinks{nullptr, m_pLastBlock};
    if (m_EntryCount == 0 || !m_pLastBlock) {
        m_pFirstBlock = block;
    } else {
        reinterpret_cast<BlockLinks*>(m_pLastBlock)->m_pNext = block;
    }
    m_pLastBlock = block;
    return true;
}

KWSphereHit* KWSphereContactQuery::AddEntry()
{
    if (m_EntryCount % kEntriesPerBlock == 0 && !AddBlock()) return nullptr;
    // The + 1 steps over the links: entry 33 is second in its block and lies at byte 320.
    uint8_t* slot = m_pLastBlock + kSlotSize * (m_EntryCount % kEntriesPerBlock + 1);
    ++m_EntryCount;
    return new (slot) KWSphereHit{};
}

const KWSphereHit* KWSphereContactQuery::GetEntry(uint32_t i) const
{
    if (i >= m_EntryCount) return nullptr;
    const uint8_t* block = m_pFirstBlock;
    // Entry 70 follows two links, then takes slot 7.
    for (uint32_t b = i / kEntriesPerBlock; b > 0; --b) block = reinterpret_cast<const BlockLinks*>(block)->m_pNext;
    return reinterpret_cast<const KWSphereHit*>(block + kSlotSize * (i % kEntriesPerBlock + 1));
}

void KWSphereContactQuery::Clear()
{
    uint8_t* block = m_pFirstBlock;
    while (block) {
        uint8_t* next = reinterpret_cast<BlockLinks*>(block)->m_pNext;
        MemFree(block);
        block = next;
    }
    m_pFirstBlock = m_pLastBlock = nullptr;
    m_EntryCount = 0;
}
