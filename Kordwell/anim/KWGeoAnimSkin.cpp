#include "Kordwell/anim/KWGeoAnimSkin.h"

#include <cstring>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/render/KWRenderDebugFlags.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoRef.h"

namespace {

struct Registration {
    Registration()
    {
        RegisterGeoClass(&KWGeoAnimSkin::Install, KWGeoAnimSkin::kClassCode);
        RegisterGeoClass(&KWGeoAnimSkin::InstallBase, KWGeoAnimSkin::kBaseClassCode);
    }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

constexpr uint32_t kEntrySize = 36;

const uint8_t* ValueTable(const KWGeoAnimSkin* skin)
{
    return SelfRelative<const uint8_t>(&skin->m_OptionalValues, int32_t(skin->m_OptionalValues) >> 8);
}

// The optional value table must lie inside the part.
void SkinLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry* entry)
{
    const auto* skin = reinterpret_cast<const KWGeoAnimSkin*>(self);
    const uint32_t present = skin->m_OptionalValues & 0xFFu;
    if (present && !GetGeoLinkObjectExtent().Contains(ValueTable(skin), 4u * uint32_t(__builtin_popcount(present))))
        KWGeoLinkFailed("anim skin 0x%x: its optional values lie outside its part", entry->m_Code);
}

int32_t SkinTableCount(const KWGeoFileHeader* h)
{
    const KWHashCodeTable& t = h->m_Tables[KW_GEOTABLE_ANIM_SKIN];
    return t.m_Offset ? t.m_Count : 0;
}

float SwitchDistance(const KWGeoTableEntry* e)
{
    float d;
    std::memcpy(&d, reinterpret_cast<const uint8_t*>(e) + 24, 4);
    return d;
}

}  // namespace

const KWGeoCommonOps KWGeoAnimSkin::s_Ops = {&SkinLink, &KWGeoCommonObject::BaseUnlink, &KWGeoCommonObject::BaseDraw,
                                             &KWGeoCommonObject::DataAfterHeader};
const KWClassRecord KWGeoAnimSkin::s_BaseClass = {&KWGeoCommonObject::s_Class, "KWGeoBaseAnimSkin", kMinSize, nullptr,
                                                  &KWGeoAnimSkin::s_Ops};
const KWClassRecord KWGeoAnimSkin::s_Class = {&KWGeoAnimSkin::s_BaseClass, "KWGeoAnimSkin", kMinSize, nullptr,
                                              &KWGeoAnimSkin::s_Ops};

bool KWGeoAnimSkin::InstallBase(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_BaseClass);
}

bool KWGeoAnimSkin::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }

uint32_t KWGeoAnimSkin::GetOptionalValue(int n) const
{
    if (n < 0 || n > 7 || !(m_OptionalValues & (1u << n))) return 0;
    const int k = __builtin_popcount(m_OptionalValues & 0xFFu & ((1u << n) - 1u));
    uint32_t v;
    std::memcpy(&v, ValueTable(this) + 4 * k, 4);
    return v;
}

KWGeoTableEntry* KWGeoAnimSkin::FindSkinLod(KWGeoRef* reference, int* level, int minimum, int maximum, float distance)
{
    KWGeoFile* file = reference->m_pFile;
    KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    if (!header) return nullptr;
    KWGeoTableEntry* e = reference->GetAnimSkin();
    if (!e) return nullptr;
    *level = 0;
    if (SwitchDistance(e) == 0.0f || (g_RenderDebugFlags & KW_RENDER_DEBUG_NO_SKIN_LOD) || *level >= maximum) return e;
    const int32_t count = SkinTableCount(header);
    auto* table = const_cast<uint8_t*>(header->m_Tables[KW_GEOTABLE_ANIM_SKIN].Entries());
    for (;;) {
        if (*level >= minimum && (SwitchDistance(e) == 0.0f || distance < SwitchDistance(e))) return e;
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(e) + 20, 4);
        const uint32_t next = word & 0xFFFFFFu;
        // An index past the table ends the chain like none.
        if (next == 0 || int32_t(next) >= count) return e;
        e = reinterpret_cast<KWGeoTableEntry*>(table + size_t(next) * kEntrySize);
        ++*level;
        if (*level >= maximum) return e;
    }
}
