/*
 * Creates a separate item for the effect, keeps it placed on the owner item and hangs model
 * animators on it. Init must succeed before AddModel can attach anything, since AddModel needs
 * m_pItem. Update copies the owner's transform as the follow flags ask, and Stop kills the item if
 * it still exists. Geo files are resolved through EffectFile and must have a loaded image before
 * an animator is made from them.
 */
#include "Code/Game/player/XEffect_Item.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Particle.h"
#include "Code/Game/player/XEffectList.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

namespace {

constexpr uint8_t kEffectItemPriority = 20;

// The file an item effect uses: 0 and -1 mean the owner item's.
HashCode EffectFile(HashCode file, const XItem* owner, bool zeroIsOwner)
{
    if ((zeroIsOwner && file == 0) || file == HashCode(-1)) return owner ? owner->GetGeoFileCode() : HashCode(-1);
    return file;
}

// The skeleton of the animator (an animated model), or null.
KWItemRender_SkinAnim* SkeletonOf(KWItemAnimator* animator)
{
    if (!animator || !IsKindOf(animator, &KWItemAnimator_Anim::s_Class)) return nullptr;
    return static_cast<KWItemAnimator_Anim*>(animator)->m_pSkeleton;
}

}  // namespace

// The pointer is dropped without killing the item, so a live item has to be stopped first.
bool XEffect_Item::Reset()
{
    m_pItem = nullptr;
    m_Flags |= kFollowPosition | kFollowRotation;
    return true;
}

bool XEffect_Item::Init(HashCode id, HashCode file)
{
    if (id == 0 || id == HashCode(-1)) return false;
    const HashCode code = EffectFile(file, GetOwnerItem(), true);
    if (!EnsureGeoFileLoading(code, "XEffect")) return false;
    KWGeoFile* geo = GetGeoFile(code);
    XItem* item = geo ? XGameItemEnv::CreateItem(geo, int32_t(id), &XItemHandler_Particle::s_Class) : nullptr;
    if (!item) return false;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kEffectItemPriority);
    // An item whose image is not loaded yet is still kept, just without an animator, and Init
    // succeeds.
    if (KWItemAnimator* animator = GetLoadedGeoImage(geo) ? CreateItemAnimator(geo, id) : nullptr)
        item->AddAnimator(animator);
    m_pItem = item;
    return true;
}

bool XEffect_Item::Update()
{
    XItem* owner = GetOwnerItem();
    if (m_pItem && owner) {
        if (m_Flags & kFollowPosition) m_pItem->m_Position = owner->m_Position;
        if (m_Flags & kFollowRotation) m_pItem->m_Rotation = owner->m_Rotation;
        // The position and rotation were written directly, so the cached world transform is marked
        // out of date.
        m_pItem->m_WorldValid = 0;
    }
    return LifetimeStep();
}

bool XEffect_Item::Stop(bool)
{
    // Clearing the level deletes the items in list order, this one possibly before its
    // owner, whose effects stop only then: an item no longer in the world is left alone.
    if (XItem* item = g_GameItemEnv.ValidateItem(m_pItem)) item->Kill();
    m_pItem = nullptr;
    return true;
}

bool XEffect_Item::ClearModels()
{
    if (!m_pItem) return true;
    // Animators are only flagged, not unlinked, so walking m_pNext stays valid during the loop.
    for (KWListNode* node = m_pItem->m_Animators.m_pFirst; node; node = node->m_pNext)
        KWPlacementItem::FromListNode(node)->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    return true;
}

// The model is attached first and bound to a marker second, so a marker that cannot be found
// leaves it attached but unbound, and the result is still true. A missing animator is also not a
// failure.
bool XEffect_Item::AddModel(HashCode model, HashCode file, HashCode marker, HashCode childHash)
{
    XItem* owner = GetOwnerItem();
    if (!owner) return false;
    const HashCode code = EffectFile(file, owner, true);
    if (!EnsureGeoFileLoading(code, "XEffect") || !m_pItem) return false;
    KWGeoFile* geo = GetGeoFile(code);
    KWItemAnimator* animator = GetLoadedGeoImage(geo) ? CreateItemAnimator(geo, model) : nullptr;
    if (animator) m_pItem->AddAnimator(animator);
    if (marker == 0) return true;
    // The skeleton that carries the marker: the owner's model, or the animated child of
    // the owner's script for the child hash.
    KWItemRender_SkinAnim* skeleton = nullptr;
    bool found = false;
    KWLocatorRecord record;
    if (childHash == 0) {
        found = owner->GetLocator(marker, &record, 0, nullptr) != 0;
        skeleton = SkeletonOf(owner->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class));
    } else if (KWItemAnimator* first = owner->GetFirstAnimator();
               first && IsKindOf(first, &KWItemAnimator_Script::s_Class)) {
        KWItemAnimator* child = static_cast<KWItemAnimator_Script*>(first)->FindItemByHash(childHash);
        if ((skeleton = SkeletonOf(child)) != nullptr) found = child->GetLocator(marker, &record, 0, nullptr) != 0;
    }
    if (found && animator) {
        animator->m_TransformFlags = KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT;
        // Pointing at the bone's matrix rather than copying it lets the model follow the bone as
        // the skeleton is evaluated, so the owner's skeleton has to outlive this binding.
        if (KWSkinBone* bone = skeleton ? skeleton->GetBoneLocator(marker, &record, 0) : nullptr)
            animator->m_pExternalMatrix = bone->m_pMatrix;
    }
    return true;
}
