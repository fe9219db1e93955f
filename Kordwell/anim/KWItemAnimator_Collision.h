#pragma once
// KWItemAnimator_Collision: one locator-shaped collision volume carried by a keyframe
// script channel. It answers every locator query with its record, whose size follows
// the animator's scale (a scale track sizes the volume).
#include <cstdint>

#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWItemAnimator.h"

struct KWScriptEvent;

class KWItemAnimator_Collision : public KWItemAnimator {
public:
    KWItemAnimator_Collision();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "KWItemAnimator_Collision"; }
    int GetSize() const override { return int(sizeof(KWItemAnimator_Collision)); }
    static void* Create();
    static const KWClassRecord s_Class;

    // The scale becomes the record's sizes (kept out of the matrix) and the world
    // matrix is recomputed from the root.
    void SetTime(float seconds) override;
    void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags) override;
    // Any code, unless the iterator already names this record. The id is this
    // animator's identity << 8.
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override;

    // From a collision event: 12 code, 16 kind byte, 20-28 the sizes.
    void Configure(const KWScriptEvent* event);
    uint32_t LocatorId() const { return m_Identity << 8; }

    KWLocatorRecord m_Record{};
    uint32_t m_Code = 0;
    uint32_t m_Identity;
};
