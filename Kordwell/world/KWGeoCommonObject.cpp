/*
 * Supplies the class record, operation table and installer of the common base, whose link, unlink
 * and draw do nothing and whose data is a shared empty record.
 */
#include "Kordwell/world/KWGeoCommonObject.h"

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWStaticOrder.h"

namespace {

// EmptyData returns this same buffer on every call, so a write through one result would show in
// the others.
alignas(16) uint8_t s_EmptyRecord[16];

struct Registration {
    Registration() { RegisterGeoClass(&KWGeoCommonObject::Install, KWGeoCommonObject::kClassCode); }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

}  // namespace

const KWGeoCommonOps KWGeoCommonObject::s_Ops = {
    &KWGeoCommonObject::BaseLink,
    &KWGeoCommonObject::BaseUnlink,
    &KWGeoCommonObject::BaseDraw,
    &KWGeoCommonObject::EmptyData,
};

const KWClassRecord KWGeoCommonObject::s_Class = {nullptr, "KWGeoCommonObject", 4, nullptr, &KWGeoCommonObject::s_Ops};

void* KWGeoCommonObject::EmptyData(KWGeoCommonObject*) { return s_EmptyRecord; }

void* KWGeoCommonObject::DataAfterHeader(KWGeoCommonObject* self) { return reinterpret_cast<uint8_t*>(self) + 16; }

bool KWGeoCommonObject::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}
