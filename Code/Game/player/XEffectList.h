#pragma once
// XEffectList: the effects that decorate one handler's item. The list creates effects by
// kind, updates them once a frame (in creation order) and destroys them when they have
// expired or were asked to stop and agree to.
#include "Code/Game/player/XEffect.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWItemRender_SkinAnim;
class XEffect_Arc;
class XEffect_BoneScaleBlend;
class XEffect_ColourBlend;
class XEffect_FootPrints;
class XEffect_HeatHaze;
class XEffect_Item;
class XEffect_ScaleBlend;
class XItem;
class XItemHandler;
struct KWClassRecord;
struct KWVector;

class XEffectList {
public:
    // Effect kinds (what XEffect::GetKind answers).
    static constexpr int kItemEffect = 1, kSwoosh = 3, kScaleBlend = 6, kColourBlend = 7, kHeatHaze = 8,
                         kBoneScaleBlend = 14, kFootPrints = 15, kArc = 16;

    XEffectList() = default;
    // RemoveAll(false).
    virtual ~XEffectList();
    XEffectList(const XEffectList&) = delete;
    XEffectList& operator=(const XEffectList&) = delete;

    bool SetOwner(XItem* owner)
    {
        m_pOwner = owner;
        return true;
    }

    // Without a previous effect the first effect of the kind; with one, the first of the
    // kind after it; null otherwise.
    XEffect* FindEffect(int kind, const XEffect* previous = nullptr) const;
    bool HasEffect(int kind) const { return FindEffect(kind) != nullptr; }
    int32_t GetCount() const { return m_Effects.GetCount(); }
    XEffect* GetEffect(int32_t i) const { return m_Effects[i]; }

    // Asks the effect to stop; when it agrees it is destroyed and leaves the list.
    void RemoveEffect(XEffect* effect);
    // Stops and destroys every effect whatever it answers; the storage is freed.
    void RemoveAll(bool immediate = false);
    // Sets the remove bit on every effect of the kind.
    void MarkKindForRemoval(int kind);
    // Hash type 0x11 marks the first item effect, 0x19 the first swoosh; others nothing.
    void MarkHashEffectForRemoval(HashCode code);
    // Nothing while paused or empty; else the marked effects are collected, the others
    // updated in list order, then the collected ones go through RemoveEffect. True.
    bool Update();
    // Every effect's ApplyToSkeleton in list order (answers ignored). True.
    bool ApplyToSkeleton(KWItemRender_SkinAnim* skeleton);

    // ----- Factories: null (list unchanged) when construction or set-up fails -----
    // Hash type 0x11 an item effect, 0x19 a swoosh trail; other types none.
    XEffect* CreateEffect(HashCode code, HashCode file);
    // An item effect (hash type 0x11, at least one marker) with the code's model at every
    // marker other than 0 and -1. The markers are looked up on the owner's own model with
    // child hash 0, else on the animated child of the owner's script of that hash
    // (XEffect_Item::AddModel); -1 (the usual) names no child.
    XEffect_Item* CreateItemEffect(const HashCode* markers, int32_t count, HashCode code, HashCode file,
                                   HashCode childHash = HashCode(-1));
    // A heat haze started with the two values and the offset block (null: no offset).
    XEffect_HeatHaze* CreateHeatHazeEffect(float halfWidth, float height, const KWVector* offset);
    // The list's footprint effect (found or made) with the six settings stored.
    XEffect_FootPrints* SetFootPrints(int32_t entity, HashCode file, HashCode sound, const KWClassRecord* handlerClass,
                                      float lifetime, float size);
    // An arc of type 0, 1 or 2 (any other type: none).
    XEffect_Arc* CreateArcEffect(HashCode file, HashCode texture, int32_t type);
    XEffect_ScaleBlend* CreateScaleBlend(const KWVector& from, const KWVector& to, uint32_t value);
    XEffect_ColourBlend* CreateColourBlend(const KWVector& from, const KWVector& to, HashCode marker);
    XEffect_BoneScaleBlend* CreateBoneScaleBlend(const KWVector& from, const KWVector& to, const int32_t* boneIds,
                                                 int32_t count, uint32_t value);

    XItem* m_pOwner = nullptr;
    GrowableArray<XEffect*> m_Effects{0, 4};

private:
    // Appends the effect; on a failed append it is destroyed and null answered.
    XEffect* Append(XEffect* effect);
};
