#pragma once
// The swoosh effect (kind 3): a swoosh trail of the game view that follows the owner item;
// by default it fades out by itself when stopped.
#include "Code/Game/player/XEffect.h"

#include <cstdint>

class KWSwooshSys;

class XEffect_Swoosh : public XEffect {
public:
    static constexpr int kKind = 3;
    // The largest segment count times the trail's per-segment size.
    static constexpr int32_t kSegmentLimit = 179;

    int GetKind() const override { return kKind; }
    // No trail; trails fade out.
    bool Reset() override;
    // A trail of the view's swoosh list started from the file's definition of the id
    // (file -1: the owner's); false without owner, file, list or a started trail.
    bool Init(HashCode id, HashCode file) override;
    // Cut at once (immediate, or without the fade bit) or told to fade; agrees.
    bool Stop(bool immediate) override;
    // n above 3 becomes 4; 0 becomes 1; lowered until n x the per-segment size is at most
    // kSegmentLimit; the trail takes it. Without a trail n comes back as it is.
    int32_t SetSegmentCount(int32_t n);

    KWSwooshSys* m_pTrail = nullptr;
};
