#include "Kordwell/anim/KWGeoAnim.h"

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

struct Registration {
    Registration()
    {
        RegisterGeoClass(&KWGeoAnim::InstallBase, KWGeoAnim::kBaseClassCode);
        RegisterGeoClass(&KWGeoAnim::Install, KWGeoAnim::kClassCode);
    }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

void* AnimData(KWGeoCommonObject* self) { return reinterpret_cast<uint8_t*>(self) + 64; }

void AnimLink(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry* entry)
{
    auto* anim = reinterpret_cast<KWGeoAnim*>(self);
    auto* e = reinterpret_cast<KWGeoAnimEntry*>(entry);
    anim->m_File = header->m_Owner;
    anim->m_Part = e->m_Entry.PartIndex();
    anim->m_Cache.m_Size = e->m_KeySize;
    if (e->m_KeySize == 0) {
        KWGeoLinkFailed("animation 0x%x has an empty key-data range", e->m_Entry.m_Code);
        return;
    }
    if (anim->m_Part != 0) {
        anim->m_Cache.m_Entry = KWAnimCache::CreateEntry(e->m_KeySize);
        KWAnimCache::UploadEntry(&anim->m_Cache, Platform::FromAddr32<const void>(e->m_KeyAddress));
        return;
    }
    if (!header->AddAnimDataRange(e->m_KeyOffset, e->m_KeyOffset + int32_t(e->m_KeySize), e->m_Entry.m_Code)) return;
    anim->m_Cache.m_Entry = KWAnimCache::CreateEntry(e->m_KeySize);
}

void AnimUnlink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    auto* anim = reinterpret_cast<KWGeoAnim*>(self);
    KWAnimCache::ReleaseEntry(anim->m_Cache.m_Entry);
    anim->m_Cache.m_Entry = 0;
}

}  // namespace

const KWGeoCommonOps KWGeoAnim::s_BaseOps = {&KWGeoCommonObject::BaseLink, &KWGeoCommonObject::BaseUnlink,
                                             &KWGeoCommonObject::BaseDraw, &AnimData};
const KWGeoCommonOps KWGeoAnim::s_Ops = {&AnimLink, &AnimUnlink, &KWGeoCommonObject::BaseDraw, &AnimData};
const KWClassRecord KWGeoAnim::s_BaseClass = {&KWGeoCommonObject::s_Class, "KWGeoBaseAnim", 156, nullptr,
                                              &KWGeoAnim::s_BaseOps};
const KWClassRecord KWGeoAnim::s_Class = {&KWGeoAnim::s_BaseClass, "KWGeoAnim", 156, nullptr, &KWGeoAnim::s_Ops};

bool KWGeoAnim::InstallBase(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_BaseClass);
}

bool KWGeoAnim::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }
