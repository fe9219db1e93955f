#include "Code/Game/player/XEffectList.h"

#include "Code/Game/app/XStandInLog.h"
#include "Kordwell/math/KWVector.h"

void XEffectList::Update() { XStandInLog::Note("EffectsUpdate", uint32_t(m_Count)); }

int XEffectList::CreateEffect(HashCode code, HashCode parameter)
{
    XStandInLog::Note("CreateEffect", code, parameter);
    ++m_Count;
    const uint32_t type = code >> 24;
    return type == 0x19 ? kSwoosh : type == 0x11 ? kItemEffect : 0;
}

void XEffectList::SetSegmentCount(HashCode code, int32_t count)
{
    XStandInLog::Note("SetSegmentCount", code, uint32_t(count));
}

void XEffectList::CreateItemEffect(const HashCode* markers, int n, HashCode code, HashCode parameter)
{
    XStandInLog::Note("CreateItemEffect", code, parameter);
    for (int i = 0; i < n; ++i) XStandInLog::Note("EffectMarker", markers[i]);
    ++m_Count;
}

void XEffectList::CreateHeatHaze(float a, float b)
{
    XStandInLog::Note("CreateHeatHaze", uint32_t(a), uint32_t(b));
    ++m_Count;
    m_HeatHaze = 1;
}

void XEffectList::CreateColourBlend(uint32_t flags)
{
    XStandInLog::Note("CreateColourBlend", flags);
    ++m_Count;
}

void XEffectList::SetColourBlendTarget(const KWVector& colour)
{
    m_BlendTarget[0] = colour.x;
    m_BlendTarget[1] = colour.y;
    m_BlendTarget[2] = colour.z;
    m_BlendTarget[3] = colour.w;
}

void XEffectList::RemoveEffect(HashCode code) { XStandInLog::Note("RemoveEffect", code); }

void XEffectList::RemoveEffectsOfKind(int kind)
{
    XStandInLog::Note("RemoveEffectsOfKind", uint32_t(kind));
    // Arcs (kind 16) are the only kind the stand-in keeps: marking them drops them.
    if (kind != 16) return;
    m_Count -= m_ArcCount;
    m_ArcCount = 0;
}

void XEffectList::RemoveAll()
{
    if (m_Count == 0) return;
    XStandInLog::Note("RemoveAllEffects", uint32_t(m_Count));
    m_Count = 0;
    m_HeatHaze = 0;
    m_ArcCount = 0;
}

XEffect_Arc* XEffectList::CreateArcEffect(HashCode file, HashCode texture, int32_t type)
{
    if (type < 0 || type > 2 || m_ArcCount >= kArcCapacity) return nullptr;
    XStandInLog::Note("CreateArcEffect", uint32_t(type), texture);
    XEffect_Arc* arc = &m_Arcs[m_ArcCount++];
    *arc = XEffect_Arc{};
    arc->m_Type = type;
    arc->m_File = file;
    arc->m_Texture = texture;
    ++m_Count;
    return arc;
}

void XEffect_Arc::AddBolt(float amplitude, uint8_t taper)
{
    XStandInLog::Note("ArcBolt", uint32_t(int32_t(amplitude)), taper);
    ++m_BoltCount;
    m_BoltAmplitude = amplitude;
    m_BoltTaper = taper;
}


// ---- Footprint trail -------------------------------------------------------------------

void XEffectList::SetFootPrints(int32_t entity, HashCode file, HashCode sound, const KWClassRecord* handlerClass,
                                float lifetime, float size)
{
    m_FootPrints.m_Entity = entity;
    m_FootPrints.m_File = file;
    m_FootPrints.m_Sound = sound;
    m_FootPrints.m_pHandlerClass = handlerClass;
    m_FootPrints.m_Lifetime = lifetime;
    m_FootPrints.m_Size = size;
    m_FootPrints.m_pList = this;
    m_HasFootPrints = 1;
}
