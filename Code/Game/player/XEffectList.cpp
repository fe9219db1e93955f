/*
 * Implements the effect base's lifetime and the list that owns the effects. The factories build an
 * effect and point it at the list before Append stores it; from then on the list deletes it.
 * Removal normally takes two steps: something sets the remove bit, then a later Update asks the
 * effect to stop and deletes it if it agrees. RemoveAll skips that consent and empties the list at
 * once.
 */
#include "Code/Game/player/XEffectList.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XEffect_BoneScaleBlend.h"
#include "Code/Game/player/XEffect_ColourBlend.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Code/Game/player/XEffect_HeatHaze.h"
#include "Code/Game/player/XEffect_Item.h"
#include "Code/Game/player/XEffect_ScaleBlend.h"
#include "Code/Game/player/XEffect_Swoosh.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWVector.h"

// ---- The effect base ------------------------------------------------------------------

XEffect::~XEffect()
{
    // The linked record must have at least three words and must still exist when the effect is
    // destroyed.
    if (m_pLink) {
        m_pLink[0] = 0;
        m_pLink[2] = 0;
    }
}

bool XEffect::LifetimeStep()
{
    if (m_Flags & kNeverExpires) return true;
    // The frame factor counts sixtieths of a second, so at factor 1 the default 10 seconds last
    // about 600 updates. Reaching 0 only sets the bit; deleting here would pull the effect out
    // from under the list that is updating it.
    m_Lifetime -= g_FrameRate.frameFactor * 0.016666668f;
    if (m_Lifetime <= 0.0f) m_Flags |= kRemove;
    return true;
}

XItem* XEffect::GetOwnerItem() const { return m_pList ? m_pList->m_pOwner : nullptr; }

// ---- The list -------------------------------------------------------------------------

XEffectList::~XEffectList() { RemoveAll(false); }

XEffect* XEffectList::FindEffect(int kind, const XEffect* previous) const
{
    int32_t i = 0;
    // The search resumes after the previous effect, which must still be in the list and be of the
    // same kind; otherwise the answer is null and not a fresh search. A loop that removes effects
    // must therefore fetch the next one before removing the current one.
    if (previous) {
        while (i < m_Effects.GetCount() && m_Effects[i] != previous) ++i;
        if (i == m_Effects.GetCount() || previous->GetKind() != kind) return nullptr;
        ++i;
    }
    for (; i < m_Effects.GetCount(); ++i)
        if (m_Effects[i]->GetKind() == kind) return m_Effects[i];
    return nullptr;
}

void XEffectList::RemoveEffect(XEffect* effect)
{
    // A null effect, or one this list does not hold, is ignored. One that refuses to stop stays in
    // the list, and if its remove bit is set, the next unpaused Update asks it again.
    const int32_t i = effect ? m_Effects.Find(effect) : -1;
    if (i < 0 || !effect->Stop(false)) return;
    m_Effects.RemoveRange(i, 1);
    delete effect;
}

void XEffectList::RemoveAll(bool immediate)
{
    // Taken out first: a destructor that reaches back to the list finds it empty.
    while (m_Effects.GetCount() > 0) {
        XEffect* effect = m_Effects[0];
        m_Effects.RemoveRange(0, 1);
        effect->Stop(immediate);
        delete effect;
    }
    // Runs after the loop, once no effect is left that could reach the storage.
    m_Effects.DestroyGrowableArray();
}

void XEffectList::MarkKindForRemoval(int kind)
{
    for (XEffect* effect : m_Effects)
        if (effect->GetKind() == kind) effect->m_Flags |= XEffect::kRemove;
}

void XEffectList::MarkHashEffectForRemoval(HashCode code)
{
    const uint32_t type = code >> 24;
    // Kind 0 stands for no match and skips the search.
    const int kind = type == 0x11 ? kItemEffect : type == 0x19 ? kSwoosh : 0;
    if (XEffect* effect = kind ? FindEffect(kind) : nullptr) effect->m_Flags |= XEffect::kRemove;
}

bool XEffectList::Update()
{
    const XGameView* view = XGameView::GetCurrent();
    if ((view && view->m_Paused) || m_Effects.GetCount() == 0) return true;
    GrowableArray<XEffect*> removed{0, 4};
    // By index: an update may append effects to the list.
    for (int32_t i = 0; i < m_Effects.GetCount(); ++i) {
        // An effect whose lifetime runs out in this pass has only its bit set, so it is collected
        // on the next one. A marked effect gets no further Update calls, even while it refuses to
        // stop.
        XEffect* effect = m_Effects[i];
        if (effect->m_Flags & XEffect::kRemove)
            removed.Add(effect);
        else
            effect->Update();
    }
    // Removal waits until the loop is over, because taking entries out during it would shift the
    // indices and skip effects.
    for (XEffect* effect : removed) RemoveEffect(effect);
    removed.DestroyGrowableArray();
    return true;
}

bool XEffectList::ApplyToSkeleton(KWItemRender_SkinAnim* skeleton)
{
    for (XEffect* effect : m_Effects) effect->ApplyToSkeleton(skeleton);
    return true;
}

XEffect* XEffectList::Append(XEffect* effect)
{
    // Accepting null lets the blend factories pass on a failed creation without a check of their
    // own.
    if (!effect) return nullptr;
    // The list owns the effect only once Add succeeds; on failure it is deleted here, so callers
    // must not touch their pointer after a null answer.
    if (m_Effects.Add(effect) < 0) {
        delete effect;
        return nullptr;
    }
    return effect;
}

XEffect* XEffectList::CreateEffect(HashCode code, HashCode file)
{
    const uint32_t type = code >> 24;
    XEffect* effect = type == 0x11   ? static_cast<XEffect*>(NewEffectObject<XEffect_Item>())
                      : type == 0x19 ? static_cast<XEffect*>(NewEffectObject<XEffect_Swoosh>())
                                     : nullptr;
    if (!effect) return nullptr;
    effect->Reset();
    // Set before Init so that GetOwnerItem already works during the set-up.
    effect->m_pList = this;
    if (!effect->Init(code, file)) {
        delete effect;
        return nullptr;
    }
    return Append(effect);
}

XEffect_Item* XEffectList::CreateItemEffect(const HashCode* markers, int32_t count, HashCode code, HashCode file,
                                            HashCode childHash)
{
    if ((code >> 24) != 0x11 || !markers || count <= 0) return nullptr;
    auto* effect = NewEffectObject<XEffect_Item>();
    if (!effect) return nullptr;
    effect->Reset();
    effect->m_pList = this;
    if (!effect->Init(code, file)) {
        delete effect;
        return nullptr;
    }
    // Clearing after Init leaves the effect with just the models added for the given markers. If
    // every marker is 0 or -1, the effect is still appended.
    effect->ClearModels();
    for (int32_t i = 0; i < count; ++i)
        if (markers[i] != 0 && markers[i] != HashCode(-1)) effect->AddModel(code, file, markers[i], childHash);
    return static_cast<XEffect_Item*>(Append(effect));
}

XEffect_HeatHaze* XEffectList::CreateHeatHazeEffect(float halfWidth, float height, const KWVector* offset)
{
    auto* effect = NewEffectObject<XEffect_HeatHaze>();
    if (!effect) return nullptr;
    effect->Reset();
    effect->m_pList = this;
    if (!effect->Start(halfWidth, height, offset ? *offset : KWVector{0, 0, 0, 0})) {
        delete effect;
        return nullptr;
    }
    return static_cast<XEffect_HeatHaze*>(Append(effect));
}

XEffect_FootPrints* XEffectList::SetFootPrints(int32_t entity, HashCode file, HashCode sound,
                                               const KWClassRecord* handlerClass, float lifetime, float size)
{
    // A second call changes the existing effect instead of adding another, and stores its lifetime
    // afresh.
    auto* prints = static_cast<XEffect_FootPrints*>(FindEffect(kFootPrints));
    if (!prints) {
        prints = NewEffectObject<XEffect_FootPrints>();
        if (!prints) return nullptr;
        prints->Reset();
        prints->m_pList = this;
        if (!Append(prints)) return nullptr;
    }
    prints->m_Entity = entity;
    prints->m_File = file;
    prints->m_Sound = sound;
    prints->m_pHandlerClass = handlerClass;
    prints->m_Lifetime = lifetime;
    prints->m_Size = size;
    return prints;
}

XEffect_Arc* XEffectList::CreateArcEffect(HashCode file, HashCode texture, int32_t type)
{
    if (type < 0 || type > 2) return nullptr;
    auto* arc = NewEffectObject<XEffect_Arc>(type);
    if (!arc) return nullptr;
    arc->m_pList = this;
    arc->m_File = file;
    arc->m_Texture = texture;
    // Unlike in the other factories, Reset comes after the list, file and texture are stored, so
    // it runs with them in place.
    arc->Reset();
    return static_cast<XEffect_Arc*>(Append(arc));
}

namespace {

// A blend of the kind, owned by the list and set up; null (and nothing left) when it
// cannot be made or its set-up refuses.
template <class Blend, class SetUp>
Blend* NewBlend(XEffectList* list, SetUp setUp)
{
    // The list pointer is set before the set-up runs, but the blend is not yet in the list, so a
    // refusal needs only the delete.
    auto* blend = NewEffectObject<Blend>();
    if (!blend) return nullptr;
    blend->m_pList = list;
    if (!setUp(blend)) {
        delete blend;
        return nullptr;
    }
    return blend;
}

}  // namespace

XEffect_ScaleBlend* XEffectList::CreateScaleBlend(const KWVector& from, const KWVector& to, uint32_t value)
{
    auto* blend = NewBlend<XEffect_ScaleBlend>(this, [&](XEffect_ScaleBlend* b) { return b->SetUp(from, to, value); });
    return static_cast<XEffect_ScaleBlend*>(Append(blend));
}

XEffect_ColourBlend* XEffectList::CreateColourBlend(const KWVector& from, const KWVector& to, HashCode marker)
{
    auto* blend =
        NewBlend<XEffect_ColourBlend>(this, [&](XEffect_ColourBlend* b) { return b->SetUp(from, to, marker); });
    return static_cast<XEffect_ColourBlend*>(Append(blend));
}

XEffect_BoneScaleBlend* XEffectList::CreateBoneScaleBlend(const KWVector& from, const KWVector& to,
                                                          const int32_t* boneIds, int32_t count, uint32_t value)
{
    // The lambda captures by reference, which works because NewBlend calls it before returning.
    auto* blend = NewBlend<XEffect_BoneScaleBlend>(
        this, [&](XEffect_BoneScaleBlend* b) { return b->SetUpBones(from, to, boneIds, count, value); });
    return static_cast<XEffect_BoneScaleBlend*>(Append(blend));
}
