/*
 * Creates one footprint item per successful AddFootPrint call and counts down the trail. The item
 * gets its animator, a size-based fade level and a lifetime before it joins the item environment;
 * the last print of a counted trail also marks the effect for removal.
 */
#include "Code/Game/player/XEffect_FootPrints.h"

#include "Code/Game/app/XGameSound.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_FootPrint.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>

bool XEffect_FootPrints::AddFootPrint(const KWVector& position, const KWVector& rotation)
{
    if (m_Entity == -1 || m_File == HashCode(-1) || m_Left == 0) return false;
    KWGeoFile* file = GetOrLoadGeoFile(m_File, "XEffect_FootPrints");
    const KWClassRecord* handlerClass = m_pHandlerClass ? m_pHandlerClass : &XItemHandler_FootPrint::s_Class;
    XItem* item = file ? XGameItemEnv::CreateItem(file, m_Entity, handlerClass) : nullptr;
    if (!item) return false;
    KWItemAnimator* animator = item->m_pHandler ? CreateItemAnimator(file, uint32_t(m_Entity)) : nullptr;
    if (!animator) {
        // The item has not been handed to the environment yet, so this function still owns it and
        // deletes it.
        delete item;
        return false;
    }
    item->AddAnimator(animator);
    float size = m_Size;
    // With a trail of 4, m_Left runs 4, 3, 2, 1 and the sizes are 1 (5 / 4 clamped), 1, 0.75 and
    // 0.5.
    if (m_TrailLength >= 1) size *= std::clamp(float(m_Left + 1) / float(m_TrailLength), 0.0f, 1.0f);
    item->SetFadeLevel(size);
    item->SetCurrentFade(size);
    item->UpdateFade();
    if (IsKindOf(item->m_pHandler, &XItemHandler_FootPrint::s_Class))
        static_cast<XItemHandler_FootPrint*>(item->m_pHandler)->m_Lifetime = m_Lifetime;
    item->SetPosition(position);
    item->SetRotation(rotation);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvListMask, 0);
    SetItemListMask(item, 0);
    // Negative counts skip the decrement, so such a trail never ends here.
    if (m_Left >= 1 && --m_Left == 0) m_Flags |= kRemove;
    if (m_Sound != HashCode(-1)) PlaySoundAt(position, m_Sound, int32_t(size * 100.0f), nullptr);
    return true;
}
