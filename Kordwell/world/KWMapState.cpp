/*
 * Keeps the changing state of one map: its zones, placed objects, backdrop slots and sounds.
 * InitState fills the arrays from the map data, after which LoadZone and UnloadZones switch zones
 * in and out as their data comes and goes. Visibility passes leave depths and walk marks in the
 * zone records, and MergeZoneDepths rolls these into the lasting marks. Zone sounds live in slots
 * renewed by a frame stamp, point sounds in voices renewed by a keep mark; UpdateSoundSlots
 * retires whatever was not renewed.
 */
#include "Kordwell/world/KWMapState.h"

#include <cstring>

#include "Kordwell/core/KWTimer.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWGeoMapZoneEntity.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWPlacementItem.h"

// ----- Zone records -----

void KWMapZoneState::Unlink()
{
    // m_pList names the one list that holds m_Node, so a zone sits in at most one list and an
    // unlisted zone passes through unchanged.
    if (m_pList) m_pList->Remove(&m_Node);
    m_pList = nullptr;
}

void KWMapZoneState::AppendTo(KWList* list)
{
    Unlink();
    list->AddTail(&m_Node);
    m_pList = list;
}

// With a null member the zone goes to the tail. Otherwise member must already be in the list and
// must not be this zone, because the unlink comes first.
void KWMapZoneState::InsertBefore(KWList* list, KWMapZoneState* member)
{
    Unlink();
    if (member)
        list->InsertBefore(&member->m_Node, &m_Node);
    else
        list->AddTail(&m_Node);
    m_pList = list;
}

// ----- Objects -----

void KWMapObject::ComputeBounds(KWGeoFileHeader* header)
{
    // Without a header or entity the object keeps this inverted box and a radius of 0.
    m_Box = {{1e6f, 1e6f, 1e6f, 0}, {-1e6f, -1e6f, -1e6f, 0}};
    m_Radius = 0.0f;
    const auto* entity = header ? header->GetEntityObject<const KWGeoBaseEntity>(m_EntityCode2) : nullptr;
    if (!entity) return;
    m_Box = entity->m_Box.Transform(m_Matrix);
    // The detail levels (parts 0-4) and the collision mesh (part 6) widen the box.
    auto* mutableEntity = const_cast<KWGeoBaseEntity*>(entity);
    for (int n = 0; n <= 4; ++n) {
        if (const auto* part = static_cast<const KWGeoBaseEntity*>(mutableEntity->FindOptionalPart(n)))
            m_Box.Union(part->m_Box.Transform(m_Matrix));
    }
    if (const auto* mesh =
            static_cast<const KWGeoCollisionMesh*>(mutableEntity->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart))) {
        KWBox meshBox;
        mesh->ComputeBounds(&meshBox);
        // An empty mesh has an inverted box (min 1e6, max -1e6); transformed it would
        // become a real box 2e6 wide, so it is left out.
        if (meshBox.m_Min.x <= meshBox.m_Max.x) m_Box.Union(meshBox.Transform(m_Matrix));
    }
    KWVector centre;
    m_Radius = m_Box.GetBoundingSphere(&centre);
}

// The buffers follow m_EntityCode while the bounds follow m_EntityCode2; InitState starts both
// with the placement's entity.
bool KWMapObject::CreateCaches(KWGeoFileHeader* header)
{
    return header && m_Buffers.Create(header, m_EntityCode);
}

// ----- State -----

void KWMapAuxRecord::Free()
{
    for (int32_t i = 0; m_pObjects && i < m_ObjectCount; ++i) delete m_pObjects[i];
    MemFree(m_pObjects);
    MemFree(m_pBlocks[0]);
    MemFree(m_pBlocks[1]);
    *this = KWMapAuxRecord{};
}

void KWMapState::FreeAuxRecords()
{
    for (KWMapAuxRecord& r : m_AuxRecords) r.Free();
    m_AuxRecords.SetCount(0);
}

KWMapState::~KWMapState()
{
    ReleaseSounds();
    FreeAuxRecords();
    // The state owns the animators in its slots, just as it owns the zones' caches and the
    // objects' buffers freed below.
    for (KWItemAnimator*& item : m_ItemSlots) {
        if (item) DeleteItemAnimator(item);
        item = nullptr;
    }
    for (KWMapZoneState& z : m_Zones) FreeCaches(z);
    for (KWMapObject& o : m_Objects) o.m_Buffers.Destroy();
}

void KWMapState::FreeCaches(KWMapZoneState& z)
{
    // The caches were constructed in place in one MemAlloc block, so each is destroyed before the
    // block is freed. Clearing pointer and count lets this run again on the same zone.
    if (z.m_pCaches) {
        for (uint32_t i = 0; i < z.m_CacheCount; ++i) z.m_pCaches[i].Destroy();
        MemFree(z.m_pCaches);
    }
    z.m_pCaches = nullptr;
    z.m_CacheCount = 0;
}

void KWMapState::InitState(KWGeoFileHeader* header, KWGeoMap* map, uint32_t mapIndex)
{
    // This must come before the records are overwritten below, or the old cache pointers would be
    // lost.
    for (KWMapZoneState& z : m_Zones) FreeCaches(z);
    m_Zones.SetCount(int(map->m_ZoneCount));
    for (uint32_t i = 0; i < map->m_ZoneCount; ++i) {
        KWMapZoneState& z = m_Zones[int(i)];
        z = KWMapZoneState{};
        // Map index in the high byte, zone index in the low byte: map 2, zone 5 gives 0x0205. From
        // map 0x80 on, the stored code is negative.
        z.m_Code = int16_t(((mapIndex & 0xFF) << 8) | i);
        z.m_Box = map->m_Zones[i].Box();
    }
    const int objects = int(map->m_PlacementCount);
    for (KWMapObject& o : m_Objects) o.m_Buffers.Destroy();
    m_Objects.SetCount(objects);
    // One bit per object, rounded up to whole words: 33 objects need (33 + 31) / 32 = 2 words.
    m_DrawnBits.SetCount((objects + 31) / 32);
    for (int i = 0; i < objects; ++i) {
        const KWGeoMapPlacement& p = *map->GetPlacement(uint32_t(i));
        KWMapObject& o = m_Objects[i];
        o = KWMapObject{};
        o.m_Matrix = KWGeoMap::BuildMatrixFromPlacement(p);
        o.m_EntityCode = o.m_EntityCode2 = p.m_Entity;
        o.m_Code = p.m_Code;
        o.m_Flags = p.m_Flags;
        o.m_Value46 = p.m_Value46;
        o.m_TextureFrame = p.m_TextureFrame;
        o.m_TextureAnim = p.m_TextureAnim;
        o.m_Index = uint16_t(i);
        // The home zone is found from the placed position, so the matrix has to be set by now; -1
        // means the object stands outside every zone.
        const int zone = map->GetZoneIndexAt(o.GetPosition());
        o.m_HomeZone = zone == KWGeoMap::kNoZone ? int16_t(-1) : int16_t(zone);
        const int32_t entity = FindHashCodeIndex(p.m_Entity, &header->m_Tables[KW_GEOTABLE_ENTITY], 20,
                                                 header->MainExtent());
        o.m_NavIndex = entity;
        // Needs m_Matrix and m_EntityCode2, both set above.
        o.ComputeBounds(header);
    }
    m_Values.SetCount(map->m_TextureAnimCount);
    for (float& v : m_Values) v = 0.0f;
    // The auxiliary records, empty. The count is file data: it is grown in one step, and
    // a count no memory can hold leaves the map without records.
    FreeAuxRecords();
    const uint32_t aux = map->m_AuxCount;
    if (aux > 0 && aux <= 0x7FFFFFFFu) {
        m_AuxRecords.SetCount(int(aux), int(aux));
        for (KWMapAuxRecord& r : m_AuxRecords) r = KWMapAuxRecord{};
    }
    // The old animators are deleted while the array still holds them; the null fill after the
    // resize would otherwise drop the pointers.
    for (KWItemAnimator*& item : m_ItemSlots)
        if (item) DeleteItemAnimator(item);
    m_ItemSlots.SetCount(int(map->m_BackdropCount));
    for (KWItemAnimator*& item : m_ItemSlots) item = nullptr;
    ResetAllZoneMarks();
}

// A value with a nonzero top byte is a hash code and is searched for, the first match winning;
// anything else is an index. So 5 picks the sixth object directly, while 0x01000005 is compared
// with each m_Code. A failed search leaves the index at its maximum, which the range test turns
// into null.
KWMapObject* KWMapState::GetObject(uint32_t indexOrCode)
{
    uint32_t index = indexOrCode;
    if (indexOrCode & 0xFF000000u) {
        index = uint32_t(-1);
        for (int i = 0; i < m_Objects.GetCount(); ++i) {
            if (m_Objects[i].m_Code == indexOrCode) {
                index = uint32_t(i);
                break;
            }
        }
    }
    return index < uint32_t(m_Objects.GetCount()) ? &m_Objects[int(index)] : nullptr;
}

// With keepVisible the merged results m_Visible and m_Seen survive and only the marks of the
// current pass go.
void KWMapState::ResetMarks(bool keepVisible)
{
    for (KWMapZoneState& z : m_Zones) {
        if (!keepVisible) {
            z.m_Visible = 0;
            z.m_Seen = 0;
        }
        z.m_PortalDepth = 0;
        z.m_Walked = 0;
        // The node is blanked, not unlinked, so a list outside the zones that still holds it must
        // be emptied as well, or it would keep pointing into these records.
        z.m_Node = KWListNode{};
        z.m_pList = nullptr;
        z.m_Children = KWList{};
    }
    // Eight words give 256 bits, one for each value of a zone code's low byte. State 0 means that
    // no set has been merged yet.
    std::memset(m_Hidden, 0, sizeof m_Hidden);
    m_HiddenState = 0;
    for (uint32_t& w : m_DrawnBits) w = 0;
}

void KWMapState::ResetAllZoneMarks() { ResetMarks(false); }

void KWMapState::ResetPassDepths() { ResetMarks(true); }

// The smallest positive depth wins, and a negative depth counts only while no positive one is
// stored. Starting from 0, the depths -2, -4, 3, 5, 2 leave m_Visible at -2, -4, 3, 3, 2. A depth
// of 0 changes nothing, and m_Seen is only ever set here, so it lasts until a full reset.
void KWMapState::MergeZoneDepths()
{
    for (KWMapZoneState& z : m_Zones) {
        const int8_t p = z.m_PortalDepth;
        if (p > 0)
            z.m_Visible = z.m_Visible <= 0 ? p : (p < z.m_Visible ? p : z.m_Visible);
        else if (p < 0 && z.m_Visible <= 0)
            z.m_Visible = p < z.m_Visible ? p : z.m_Visible;
        if (z.m_Walked) z.m_Seen = 1;
    }
}

// The first unforced set is taken whole and later ones are intersected with it, so a zone stays
// hidden only if all of them hide it. A forced set is added and ends the intersecting. For example
// 0110 then 0011 leaves 0010, a forced 1000 makes 1010, and further unforced sets are ignored.
void KWMapState::MergeHiddenZones(const uint32_t set[8], bool forced)
{
    if (forced) {
        for (int i = 0; i < 8; ++i) m_Hidden[i] |= set[i];
        m_HiddenState = 2;
    } else if (m_HiddenState == 0) {
        for (int i = 0; i < 8; ++i) m_Hidden[i] |= set[i];
        m_HiddenState = 1;
    } else if (m_HiddenState == 1) {
        for (int i = 0; i < 8; ++i) m_Hidden[i] &= set[i];
    }
}

// ----- Residency -----

bool KWMapState::LoadZone(KWGeoFileHeader* header, const KWGeoMapZone& zone, int index)
{
    KWMapZoneState* z = GetZone(index);
    // True is returned only for a zone that was switched in by this call; a missing or already
    // resident zone gives false.
    if (!z || z->m_Resident) return false;
    z->m_Resident = 1;
    auto* object = header->GetSubZoneObject(zone.m_SubZone);
    uint32_t parts = 0;
    if (object && object->IsKindOf(&KWGeoMapZoneEntity::s_Class))
        parts = reinterpret_cast<KWGeoMapZoneEntity*>(object)->m_SubZoneCount;
    FreeCaches(*z);
    if (parts) {
        z->m_pCaches = static_cast<PCEntityCacheArray*>(MemAlloc(sizeof(PCEntityCacheArray) * parts));
        // If the allocation fails, the zone is still resident but has a cache count of 0, so the
        // count never promises entries that do not exist.
        if (z->m_pCaches) {
            for (uint32_t i = 0; i < parts; ++i) new (&z->m_pCaches[i]) PCEntityCacheArray();
            z->m_CacheCount = parts;
        }
    }
    // The bounds are worked out again because ComputeBounds may now find entities or parts it
    // could not find earlier.
    if (const KWGeoMapObjectList* list = zone.Objects()) {
        for (int32_t k = 0; k < list->m_Count; ++k)
            if (KWMapObject* o = GetObject(list->Indices()[k])) o->ComputeBounds(header);
    }
    return true;
}

bool KWMapState::UnloadZones(KWGeoFileHeader* header, KWGeoMap* map)
{
    bool any = false;
    for (int i = 0; i < m_Zones.GetCount() && uint32_t(i) < map->m_ZoneCount; ++i) {
        KWMapZoneState& z = m_Zones[i];
        if (!z.m_Resident) continue;
        // A zone without a sub-zone of its own counts as loaded and is therefore never switched
        // out here.
        const KWGeoMapZone& zone = map->m_Zones[i];
        const int32_t state = zone.HasOwnSubZone() ? header->GetSubFileState(zone.m_OwnSubZone, false)
                                                   : int32_t(KWGeoSubFile::Loaded);
        if (state != KWGeoSubFile::NotLoaded && state != KWGeoSubFile::DeLoading) continue;
        FreeCaches(z);
        z.m_Resident = 0;
        any = true;
        const KWGeoMapZoneInfo* info = zone.Info();
        if (info && info->m_BackdropIndex >= 0 && info->m_BackdropIndex < m_ItemSlots.GetCount()) {
            // The animator is only flagged; the environment's RefreshMapItems deletes it and
            // empties the slot.
            if (KWItemAnimator* item = m_ItemSlots[info->m_BackdropIndex]) item->m_Flags |= KWPlacementItem::FLAG_REMOVE;
        }
        if (const KWGeoMapObjectList* list = zone.Objects()) {
            for (int32_t k = 0; k < list->m_Count; ++k)
                if (KWMapObject* o = GetObject(list->Indices()[k])) o->m_Buffers.Release();
        }
    }
    // Done once after the loop, and only when a zone was switched out.
    if (any) map->ComputeAllNodeBounds(header);
    return any;
}

// ----- Sounds -----

namespace {

// The top four bits of a point voice's tag; the low 28 bits hold the emitter index plus one.
// Emitter 4 is tagged 0x30000005.
constexpr uint32_t kPointTag = 0x30000000u;

// The emitter's own distance wins unless it is 0. Then a type 26 code takes the distance from its
// sample entry, and other types, or a missing sound client, give 0.
float OuterDistance(const KWGeoMapEmitter& e)
{
    if (e.m_Outer != 0.0f || HashCodeType(e.m_Code) != 26 || !g_SoundClient) return e.m_Outer;
    return float(g_SoundClient->GetSampleEntry(e.m_Code).m_OuterDistance);
}

KWVector EmitterPosition(const KWGeoMapEmitter& e) { return {e.m_Position[0], e.m_Position[1], e.m_Position[2], 1.0f}; }

}  // namespace

// Only type 26 occupies the slot. Types 27 and 28 are handed on and leave m_State alone, so a free
// slot stays free and the request is made again at the next walk; PlayMapMusic starts only a
// stream that is not already playing.
bool KWMapState::PlayZoneSound(const KWGeoMapEmitter& e, KWMapSoundSlot& slot, const KWVector& position, bool distance)
{
    const uint32_t type = HashCodeType(e.m_Code);
    bool played = true;
    if (type == 26) {
        if (!slot.m_Voices.m_pFirst) {
            // On failure the slot is left as it was, so a free slot remains free for another
            // emitter.
            if (!slot.m_Voices.PlayAt(e.m_Code, position, e.m_Inner, e.m_Outer, int8_t(e.m_Volume), 0)) return false;
            slot.m_Position = position;
        } else {
            KWVector at = position;
            // With distance set, the sound moves half the remaining way per call instead of
            // jumping: from x = 0 towards 8 it passes 4, 6 and 7.
            if (distance) {
                at = {(slot.m_Position.x + position.x) * 0.5f, (slot.m_Position.y + position.y) * 0.5f,
                      (slot.m_Position.z + position.z) * 0.5f, position.w};
            }
            slot.m_Voices.SetPosition(at);
            slot.m_Voices.SetVolumeAll(int8_t(e.m_Volume));
            slot.m_Position = at;
        }
        slot.m_State = KWMapSoundSlot::kPlaying;
        slot.m_Code = e.m_Code;
        return true;
    }
    if (type == 27) {
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->PlayMapMusic(e.m_Code, e.m_Flags, e.m_Music[1], e.m_Music[0]);
    } else if (type == 28) {
        if (g_SoundClient) g_SoundClient->SetEnvironment(e.m_Volume);
    } else {
        played = false;
    }
    slot.m_Position = position;
    return played;
}

void KWMapState::UpdateZoneSounds(KWGeoMap* map, const KWGeoMapPortal* portal, int16_t code, uint32_t mask, int flag)
{
    if (!map || !g_SoundClient) return;
    // The map byte of the code is not looked at, so the caller must pass the map the code belongs
    // to.
    const int zoneIndex = code & 0xFF;
    if (zoneIndex >= int(map->m_ZoneCount)) return;
    const KWGeoMapZone& zone = map->m_Zones[zoneIndex];
    const KWGeoMapSoundRef* refs = zone.SoundRefs();
    const KWVector listener = KWItemEnv::s_CameraPosition;
    for (uint32_t i = 0; refs && i < zone.m_SoundRefCount; ++i) {
        // A group of 32 or more gets no bit, which also avoids an invalid shift, and its reference
        // is skipped by the mask test.
        const uint32_t bit = refs[i].m_Group < 32 ? 1u << refs[i].m_Group : 0u;
        if (!(bit & mask)) continue;
        const KWGeoMapEmitter* e = map->GetEmitter(refs[i].m_Emitter);
        if (!e) continue;
        KWMapSoundSlot* slot = nullptr;
        // A slot already playing the same code is reused. With flag 0 on both sides its zone does
        // not matter, so a sound shared by two zones carries on without a restart; otherwise the
        // zone must match.
        for (KWMapSoundSlot& s : m_SoundSlots) {
            if (s.m_State == KWMapSoundSlot::kPlaying && s.m_Code == e->m_Code &&
                ((flag == 0 && s.m_Flag == 0) || s.m_Zone == code)) {
                slot = &s;
                break;
            }
        }
        for (int k = 0; !slot && k < kSoundSlots; ++k)
            if (m_SoundSlots[k].m_State == KWMapSoundSlot::kFree) slot = &m_SoundSlots[k];
        if (!slot) continue;
        // Without a portal the sound sits at the listener. Through a portal it comes from the
        // portal's nearest point, and beyond the outer distance the slot is not stamped again, so
        // it runs out.
        KWVector position = listener;
        if (portal) {
            KWVector nearest;
            const float d = portal->DistanceToPoint(listener, &nearest);
            if (d > OuterDistance(*e)) continue;
            position = {nearest.x, nearest.y, nearest.z, 1.0f};
        }
        if (!PlayZoneSound(*e, *slot, position, portal != nullptr)) continue;
        slot->m_Zone = code;
        slot->m_Flag = flag;
        slot->m_RefreshFrame = g_Timer.m_FrameCount;
        slot->m_GroupBit = bit;
    }
}

// Moves the stamps one frame back, so these slots run out a frame sooner unless the walk stamps
// them again.
void KWMapState::AgeSoundSlots(uint32_t mask)
{
    for (KWMapSoundSlot& s : m_SoundSlots)
        if ((s.m_GroupBit & mask) && s.m_State == KWMapSoundSlot::kPlaying) --s.m_RefreshFrame;
}

void KWMapState::UpdateSoundSlots()
{
    if (!g_SoundClient) return;
    for (KWListNode* n = m_PointVoices.m_pFirst; n;) {
        // The successor is read first because releasing the voice may take its node out of the
        // list.
        KWListNode* next = n->m_pNext;
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (v->m_Keep < 0) g_SoundClient->ReleaseVoice(v, true);
        else v->m_Keep = 0;
        n = next;
    }
    // The zone walk runs as the views draw, after this update, and moves the frame of the
    // camera zone's slots one back (AgeSoundSlots): a slot that the previous frame's walk
    // kept holds the frame before the previous one. Only a slot older than that was not
    // walked in the previous frame.
    const int32_t kept = g_Timer.m_FrameCount - 2;
    // Example: a slot stamped in frame 10 and aged to 9 survives frame 11, where kept is 9. If it
    // is not walked again, frame 12 has kept 10 and marks it as stopping; the next update releases
    // its voices. Until then the slot is neither free nor playing, so the zone walk does not
    // choose it.
    for (KWMapSoundSlot& s : m_SoundSlots) {
        if (s.m_State == KWMapSoundSlot::kStopping) {
            s.m_Voices.ReleaseAll(true);
            s.m_State = KWMapSoundSlot::kFree;
            s.m_Zone = -1;
            s.m_Code = 0;
            s.m_GroupBit = 0;
        } else if (s.m_Voices.m_pFirst && (s.m_State == 1 || s.m_State == KWMapSoundSlot::kPlaying) &&
                   s.m_RefreshFrame < kept) {
            s.m_State = KWMapSoundSlot::kStopping;
        }
    }
}

void KWMapState::UpdatePointSounds(KWGeoMap* map, const KWMapZoneState* area)
{
    if (!map || !area || !g_SoundClient) return;
    const int zoneIndex = area->m_Code & 0xFF;
    if (zoneIndex >= int(map->m_ZoneCount)) return;
    const KWGeoMapZone& zone = map->m_Zones[zoneIndex];
    const KWGeoMapSoundRef* refs = zone.SoundRefs();
    const uint32_t count = refs ? zone.m_SoundRefCount : 0;
    const KWVector listener = KWItemEnv::s_CameraPosition;
    // Flag 0x40 makes an emitter independent of the zone walk; otherwise its own zone must have
    // been reached by it.
    auto active = [&](const KWGeoMapEmitter& e) {
        if (e.m_Flags & 0x40) return true;
        const KWMapZoneState* z = GetZone(int(e.m_Zone));
        return z && z->m_Walked;
    };
    // Squared lengths are compared, which saves the root: an offset of (6, 8, 0) gives 100 and is
    // just inside an outer distance of 10.
    auto inRange = [&](const KWGeoMapEmitter& e) {
        const KWVector p = EmitterPosition(e);
        const float dx = p.x - listener.x, dy = p.y - listener.y, dz = p.z - listener.z;
        const float outer = OuterDistance(e);
        return dx * dx + dy * dy + dz * dz <= outer * outer;
    };
    // Voices are matched to their emitters by the tag's low bits minus one.
    for (KWListNode* n = m_PointVoices.m_pFirst; n; n = n->m_pNext) {
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        const uint32_t index = (v->m_Tag & 0x0FFFFFFFu) - 1;
        const KWGeoMapEmitter* found = nullptr;
        for (uint32_t i = 0; i < count && !found; ++i) {
            const KWGeoMapEmitter* e = map->GetEmitter(refs[i].m_Emitter);
            if (e && refs[i].m_Emitter == index && active(*e)) found = e;
        }
        // A voice wanted by one area stays wanted when another area does not list it, because -1
        // is written only over 0. A later match also turns -1 back into 1. UpdateSoundSlots resets
        // the survivors to 0 for the next round.
        if (found && inRange(*found)) v->m_Keep = 1;
        else if (!v->m_Keep) v->m_Keep = -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const KWGeoMapEmitter* e = map->GetEmitter(refs[i].m_Emitter);
        // Flag bit 0 keeps an emitter from being started here.
        if (!e || (e->m_Flags & 1) || !active(*e) || !inRange(*e)) continue;
        const uint32_t tag = (uint32_t(refs[i].m_Emitter) + 1) | kPointTag;
        bool playing = false;
        // The tag test keeps an emitter from getting a second voice. Types 27 and 28 leave no
        // tagged voice, so they are requested again on each call while in range.
        for (KWListNode* n = m_PointVoices.m_pFirst; n && !playing; n = n->m_pNext)
            playing = KWSoundVoice::FromOwnerNode(n)->m_Tag == tag;
        if (playing) continue;
        const uint32_t type = HashCodeType(e->m_Code);
        if (type == 26) {
            if (KWSoundVoice* v =
                    m_PointVoices.PlayAt(e->m_Code, EmitterPosition(*e), e->m_Inner, e->m_Outer, int8_t(e->m_Volume), 0))
                v->m_Tag = tag;
        } else if (type == 27) {
            if (KWItemEnv* env = KWItemEnv::GetInstance()) env->PlayMapMusic(e->m_Code, e->m_Flags, e->m_Music[1], e->m_Music[0]);
        } else if (type == 28) {
            g_SoundClient->SetEnvironment(e->m_Volume);
        }
    }
}

void KWMapState::ReleaseSounds()
{
    m_PointVoices.ReleaseAll(true);
    for (KWMapSoundSlot& s : m_SoundSlots) {
        // The voices go before the slot is reset, since the fresh slot no longer refers to them.
        s.m_Voices.ReleaseAll(true);
        s = KWMapSoundSlot{};
    }
}
