#include "Code/Game/player/XEffect_Swoosh.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/world/KWGeoFile.h"

namespace {

KWSwooshList* ViewSwooshList()
{
    XGameView* view = XGameView::GetCurrent();
    return view ? view->GetSwooshList() : nullptr;
}

// The trail when the view's list still holds it: the list deletes a trail on its own (a
// trail whose edge has no locator goes at its first sample), and a pointer kept past
// that must not be used.
KWSwooshSys* HeldTrail(KWSwooshSys* trail)
{
    KWSwooshList* list = trail ? ViewSwooshList() : nullptr;
    for (int32_t i = 0; list && i < list->GetCount(); ++i)
        if (list->GetTrail(i) == trail) return trail;
    return nullptr;
}

}  // namespace

bool XEffect_Swoosh::Reset()
{
    m_pTrail = nullptr;
    m_Flags |= kTrailFade;
    return true;
}

bool XEffect_Swoosh::Init(HashCode id, HashCode file)
{
    XItem* owner = GetOwnerItem();
    if (!owner) return false;
    const HashCode code = file == HashCode(-1) ? owner->GetGeoFileCode() : file;
    if (!EnsureGeoFileLoading(code, "XEffect")) return false;
    KWSwooshList* list = ViewSwooshList();
    KWSwooshSys* trail = list ? list->CreateSwoosh() : nullptr;
    if (!trail) return false;
    KWGeoFile* geo = GetGeoFile(code);
    if (GetLoadedGeoImage(geo) && trail->Start(geo, id, owner, nullptr, 0, false, 0)) {
        m_pTrail = trail;
        return true;
    }
    list->Destroy(trail);
    return false;
}

bool XEffect_Swoosh::Stop(bool immediate)
{
    m_pTrail = HeldTrail(m_pTrail);
    if (m_pTrail) {
        KWSwooshList* list = ViewSwooshList();
        if (!(m_Flags & kTrailFade) || immediate) {
            if (list) list->Destroy(m_pTrail);
        } else {
            m_pTrail->Stop();
        }
    }
    m_pTrail = nullptr;
    return true;
}

int32_t XEffect_Swoosh::SetSegmentCount(int32_t n)
{
    if (n > 3) n = 4;
    m_pTrail = HeldTrail(m_pTrail);
    if (!m_pTrail) return n;
    if (n <= 0) n = 1;
    while (n > 1 && int64_t(n) * m_pTrail->m_RingSize > kSegmentLimit) --n;
    m_pTrail->m_Subdivision = uint32_t(n);
    return n;
}
