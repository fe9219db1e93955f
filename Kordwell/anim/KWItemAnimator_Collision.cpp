/*
 * Carries one collision volume as a locator record and hands it to locator queries. Configure
 * builds the record from a script event and copies its sizes into the scale; SetTime then copies
 * the scale back, so a change of scale resizes the volume. Both queries give out that record
 * whatever code is asked for.
 */
#include "Kordwell/anim/KWItemAnimator_Collision.h"

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWLocatorIdentity.h"

#include <new>

const KWClassRecord KWItemAnimator_Collision::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Collision",
                                                         sizeof(KWItemAnimator_Collision),
                                                         &KWItemAnimator_Collision::Create, nullptr};

void* KWItemAnimator_Collision::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Collision));
    return mem ? new (mem) KWItemAnimator_Collision() : nullptr;
}

KWItemAnimator_Collision::KWItemAnimator_Collision() : m_Identity(NextLocatorIdentity())
{
    m_Record.m_Rotation = KWQuat::Identity();
}

void KWItemAnimator_Collision::Configure(const KWScriptEvent* e)
{
    // The sizes also become the scale, so that SetTime keeps them until a track moves it.
    m_Record = KWLocatorRecord{};
    m_Record.m_Position = {0, 0, 0, 0};
    m_Record.m_Rotation = KWQuat::Identity();
    m_Record.m_Size[0] = e->Read<float>(20);
    m_Record.m_Size[1] = e->Read<float>(24);
    m_Record.m_Size[2] = e->Read<float>(28);
    m_Record.m_Id = 0;
    m_Record.m_Flags = 0;
    m_Record.m_Kind = e->Bytes()[16];
    m_Code = e->Read<uint32_t>(12);
    m_Scale = {m_Record.m_Size[0], m_Record.m_Size[1], m_Record.m_Size[2], 1.0f};
}

void KWItemAnimator_Collision::SetTime(float)
{
    m_Record.m_Size[0] = m_Scale.x;
    m_Record.m_Size[1] = m_Scale.y;
    m_Record.m_Size[2] = m_Scale.z;
    // Cleared before the matrix is computed, because the scale already lives in the record's
    // sizes: a scale of 2 must give a size of 2, not be applied again by the matrix.
    m_TransformFlags &= uint8_t(~XF_SCALE);
    ComputeWorldMatrixFromRoot();
}

void KWItemAnimator_Collision::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    AppendLocatorRecords(array, m_Record, 1);
    if (flags & 0x80) GatherChildLocators(hashCode, array, flags);
}

uintptr_t KWItemAnimator_Collision::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    auto* iterator = static_cast<uint32_t*>(extra);
    // An iterator equal to this id means the caller already has the record, so the search goes on
    // to the children with flag 0x80 and otherwise ends with 0.
    if (iterator && *iterator == LocatorId())
        return (flags & 0x80) ? GetChildLocator(hashCode, out, flags, extra) : 0;
    *out = m_Record;
    if (!(flags & 4)) out->Transform(BuildLocalMatrix());
    return LocatorId();
}
