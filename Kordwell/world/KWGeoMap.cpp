/*
 * Links, searches and draws a map made of zones joined by portals, a plane tree that finds a
 * point's zone, and placed entities. MapLink runs MapChecker over the offsets, counts and indices;
 * the searches and draws afterwards use them without testing again, so they need an accepted link.
 * Most searches start from GetZoneIndexAt and continue through that zone's portal groups, lights
 * or object tree. RenderZone draws one zone through the global fog, key-frame and transform state,
 * marks objects as drawn in the map state so that zones sharing them don't repeat them, and
 * restores the world matrix at the end.
 */
#include "Kordwell/world/KWGeoMap.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/anim/WrapCurveTime.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMapZoneEntity.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWEntityDetail.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWMapState.h"

namespace {

// The constructor of the static object below registers Install under the map's class code before
// main runs, so a geometry file's map objects can be recognised when they are linked.
struct Registration {
    Registration() { RegisterGeoClass(&KWGeoMap::Install, KWGeoMap::kClassCode); }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// Checked at link: every record a map names lies inside its part.
const KWDataExtent kChecked{reinterpret_cast<const void*>(1), reinterpret_cast<const void*>(~uintptr_t(0) >> 1)};

KWVector Vec3(const float* p) { return {p[0], p[1], p[2], 0.0f}; }


// ----- Link-time checks -----

struct MapChecker {
    KWGeoMap* map;
    KWGeoFileHeader* header;
    // Runs from the map object to the end of its part's resident data, so an offset that leads to
    // bytes before the map is refused as well as one past the end.
    KWDataExtent extent;

    // [p, p + size) inside the part and aligned to `align`.
    bool In(const void* p, size_t size, size_t align = 4) const
    {
        // Alignment is part of the test because the records are used in place through typed
        // pointers.
        return (reinterpret_cast<uintptr_t>(p) % align) == 0 && extent.Contains(p, size);
    }
    // Checks an array named by a self-relative offset. A count of zero passes without looking at
    // the offset, so callers must not follow the offset of an empty array.
    template <typename T>
    bool Array(const int32_t* field, uint64_t count, size_t stride, const char* what, size_t align = 4) const
    {
        if (!count) return true;
        // An offset of 0 means no array, which is a fault when the count is not zero. The count is
        // capped before it is multiplied by the stride, so the byte size cannot overflow.
        if (!*field || count > 0x1000000 || !In(SelfRelative<T>(field, *field), size_t(count) * stride, align)) {
            KWGeoLinkFailed("a map's %s lie outside its part", what);
            return false;
        }
        return true;
    }

    bool LookupTree();
    bool Portals();
    bool Placements();
    bool Paths();
    bool Zone(uint32_t z);
    bool ObjectTree(KWGeoMapObjectNode* node, int depth, uint64_t* visits);
};

// Walks the plane tree with an explicit stack instead of recursion, as a chain could be thousands
// of nodes deep. GetZoneIndexAt and ZonesAlongSegment follow child indices with no range or loop
// test of their own, so they depend on this check to end and to stay inside the part.
bool MapChecker::LookupTree()
{
    // A map without a tree is accepted; GetZoneIndexAt then answers kNoZone for every point.
    if (!map->m_Tree) return true;
    // Depth-first from node 0 with marks: 1 on the current path, 2 finished.
    const auto* nodes = SelfRelative<const KWGeoMapTreeNode>(&map->m_Tree, map->m_Tree);
    // Child indices are positive 16-bit signed values, at most 32767, so one mark per possible
    // index is enough and marks[c] needs no range test. A node has at most one stack entry at a
    // time, which bounds the stack by the same number.
    constexpr uint32_t kNodes = 32768;
    auto* marks = static_cast<uint8_t*>(MemAlloc(kNodes));
    auto* stack = static_cast<uint32_t*>(MemAlloc(kNodes * sizeof(uint32_t)));
    if (!marks || !stack) KWFatal("KWGeoMap::Link - out of memory");
    std::memset(marks, 0, kNodes);
    bool ok = true;
    uint32_t top = 0;
    stack[top++] = 0;  // node index << 1 | children entered
    if (!In(&nodes[0], sizeof(KWGeoMapTreeNode))) {
        KWGeoLinkFailed("a map's lookup tree node 0 lies outside its part");
        ok = false;
        top = 0;
    }
    marks[0] = 1;
    while (ok && top) {
        const uint32_t item = stack[--top];
        const uint32_t n = item >> 1;
        if (item & 1) {
            marks[n] = 2;
            continue;
        }
        // The node goes back with its low bit set, below its children, so it comes up again only
        // after both are done. Node 5 is first pushed as 10, returns as 11 and is then marked
        // finished.
        stack[top++] = item | 1;
        for (int16_t child : {nodes[n].m_Front, nodes[n].m_Back}) {
            // A child of zero or less is a leaf holding the negated zone number: -3 is zone 3 and
            // 0 is zone 0. Zero is free for this because node 0 is the root and cannot be named as
            // a child.
            if (child <= 0) {
                const int zone = -child;
                // kNoZone is a valid leaf for space outside the zones, though it is no index into
                // the zone records.
                if (zone != KWGeoMap::kNoZone && uint32_t(zone) >= map->m_ZoneCount) {
                    KWGeoLinkFailed("a map's lookup tree names zone %d of %u", zone, map->m_ZoneCount);
                    ok = false;
                }
                continue;
            }
            const uint32_t c = uint32_t(child);
            if (marks[c] == 1) {
                KWGeoLinkFailed("a map's lookup tree has a cycle at node %u", c);
                ok = false;
            } else if (marks[c] == 0) {
                // The node's bytes are tested before it is pushed, so a popped node can be read at
                // once. A child already marked finished is passed over, since its sub-tree has
                // been checked.
                if (!In(&nodes[c], sizeof(KWGeoMapTreeNode))) {
                    KWGeoLinkFailed("a map's lookup tree node %u lies outside its part", c);
                    ok = false;
                } else {
                    marks[c] = 1;
                    stack[top++] = c << 1;
                }
            }
            if (!ok) break;
        }
    }
    // Faults only clear ok and leave the loop, so both work blocks are freed on every way out.
    MemFree(stack);
    MemFree(marks);
    return ok;
}

// Checks the portal records and installs their outlines as faces. It changes the image while
// checking: after it succeeds, an outline's first word is a class address and no longer a class
// code.
bool MapChecker::Portals()
{
    if (!Array<KWGeoMapPortal>(&map->m_Portals, map->m_PortalCount, sizeof(KWGeoMapPortal), "portals")) return false;
    for (uint32_t i = 0; i < map->m_PortalCount; ++i) {
        KWGeoMapPortal* p = map->GetPortal(i);
        // Zone A must be a real zone. Zone B may be -1, meaning there is no zone on that side.
        if (p->m_ZoneA < 0 || uint32_t(p->m_ZoneA) >= map->m_ZoneCount || p->m_ZoneB < -1 ||
            (p->m_ZoneB >= 0 && uint32_t(p->m_ZoneB) >= map->m_ZoneCount)) {
            KWGeoLinkFailed("a map's portal %u names zones %d and %d of %u", i, p->m_ZoneA, p->m_ZoneB,
                            map->m_ZoneCount);
            return false;
        }
        // A portal without an outline is complete: GetCentre and DistanceToPoint then use its four
        // stored corners.
        if (!p->m_Outline) continue;
        auto* outline = SelfRelative<uint32_t>(&p->m_Outline, p->m_Outline);
        // The 16 bytes before the vertices must be inside the part before the class word and
        // vertex count in them are read.
        if (!In(outline, 16)) {
            KWGeoLinkFailed("a map's portal %u outline lies outside its part", i);
            return false;
        }
        // An outline shared by two portals is installed once.
        if (Platform::FromAddr32<const KWClassRecord>(*outline) != &KWGeoFace::s_Class || *outline <= 0xFFFF) {
            // The first word tells the two states apart: up to 0xFFFF it is a class code from the
            // file, above that a 32-bit address. Only a code may be constructed, and the result
            // must be a face or the vertex count below would be read from some other kind of
            // object.
            const uint32_t code = *outline;
            const auto space = uint32_t(reinterpret_cast<uintptr_t>(extent.end) - reinterpret_cast<uintptr_t>(outline));
            if (code > 0xFFFF || !ConstructGeoObject(outline, int32_t(code), space) ||
                !reinterpret_cast<KWGeoCommonObject*>(outline)->IsKindOf(&KWGeoFace::s_Class)) {
                if (!KWGeoLinkHasFailed()) KWGeoLinkFailed("a map's portal %u outline is no face (0x%x)", i, code);
                return false;
            }
        }
        auto* face = reinterpret_cast<KWGeoFace*>(outline);
        // The vertex count is bounded before the size is formed, then the header and all points
        // must fit. GetCentre, DistanceToPoint and RenderPortalVeils loop over the points relying
        // on this.
        if (face->m_VertexCount > 0x10000 || !In(outline, 16 + size_t(face->m_VertexCount) * sizeof(KWGeoMapOutlinePoint))) {
            KWGeoLinkFailed("a map's portal %u outline of %u points lies outside its part", i, face->m_VertexCount);
            return false;
        }
        // The outline is its own claim owner, so a second portal sharing it repeats the same
        // claim, which counts once and does not fail.
        KWGeoLinkClaim(outline, 16 + size_t(face->m_VertexCount) * sizeof(KWGeoMapOutlinePoint), outline);
        if (KWGeoLinkHasFailed()) return false;
    }
    return true;
}

// Every path record in use (id not -1): its 32-bit point count (the upper half 0) with
// 40-byte points inside the part; a network record (kind 1) also its 28-byte link
// records inside the part, each joining two point indices below the point count.
bool MapChecker::Paths()
{
    // MapLink has already checked that the table's 80-byte records lie inside the part, so here
    // only the offsets inside each record remain to be tested.
    if (!map->m_Paths.m_Offset) return true;
    auto* records = const_cast<uint8_t*>(map->m_Paths.Entries());
    for (int32_t k = 0; k < map->m_Paths.m_Count; ++k) {
        uint8_t* r = records + 80 * size_t(k);
        uint32_t id, count;
        std::memcpy(&id, r, 4);
        // An id of -1 marks an unused record; its other fields may hold anything and are not
        // looked at.
        if (id == 0xFFFFFFFFu) continue;
        std::memcpy(&count, r + 72, 4);
        if (count > 0xFFFF) {
            KWGeoLinkFailed("path 0x%08x has a point count of %u", id, count);
            return false;
        }
        const auto* pointOffset = reinterpret_cast<const int32_t*>(r + 76);
        if (count && (!*pointOffset || !In(SelfRelative(pointOffset, *pointOffset), size_t(count) * 40))) {
            KWGeoLinkFailed("path 0x%08x has %u points outside the map's part", id, count);
            return false;
        }
        uint16_t kind, links;
        std::memcpy(&kind, r + 28, 2);
        // Other kinds have no link records, so their link count and offset are not judged.
        if (kind != 1) continue;
        std::memcpy(&links, r + 64, 2);
        const auto* linkOffset = reinterpret_cast<const int32_t*>(r + 68);
        if (!links) continue;
        const uint8_t* link = *linkOffset ? SelfRelative<const uint8_t>(linkOffset, *linkOffset) : nullptr;
        if (!link || !In(link, size_t(links) * 28)) {
            KWGeoLinkFailed("path 0x%08x has %u links outside the map's part", id, links);
            return false;
        }
        for (uint32_t i = 0; i < links; ++i) {
            uint16_t a, b;
            std::memcpy(&a, link + 28 * i, 2);
            std::memcpy(&b, link + 28 * i + 2, 2);
            // A link starts with two point indices. With 5 points, 0 to 4 are valid; with no
            // points at all, every link fails.
            if (a >= count || b >= count) {
                KWGeoLinkFailed("path 0x%08x link %u joins points %u and %u of %u", id, i, a, b, count);
                return false;
            }
        }
    }
    return true;
}

bool MapChecker::Placements()
{
    if (!Array<KWGeoMapPlacement>(&map->m_Placements, map->m_PlacementCount, sizeof(KWGeoMapPlacement), "placements"))
        return false;
    for (uint32_t i = 0; i < map->m_PlacementCount; ++i) {
        KWGeoMapPlacement* p = map->GetPlacement(i);
        // A negative index means no texture animation, so only indices from zero up are compared
        // with the count.
        if (p->m_TextureAnim >= 0 && p->m_TextureAnim >= map->m_TextureAnimCount) {
            KWGeoLinkFailed("a map's placement %u names texture animation %d of %d", i, p->m_TextureAnim,
                            map->m_TextureAnimCount);
            return false;
        }
        if (!(p->m_OptionalParts & 1)) continue;
        auto* track = static_cast<KWGeoMapFrameTrack*>(FindOptionalBlock(&p->m_OptionalParts, 0, extent));
        // The 8-byte track header is tested first because the frame count lies in it. The full
        // size is then 8 bytes plus 2 per frame: 10 frames need 28 bytes. PickFrames reads the
        // frames without testing this again.
        if (!track || !In(track, 8) || track->m_Count < 0 || !In(track, 8 + 2 * size_t(track->m_Count))) {
            KWGeoLinkFailed("a map's placement %u frame track lies outside its part", i);
            return false;
        }
    }
    return true;
}

// Checks a node and, by recursion, everything below it. The visit counter is shared by the whole
// tree of one zone, so it limits the total work and not just one branch.
bool MapChecker::ObjectTree(KWGeoMapObjectNode* node, int depth, uint64_t* visits)
{
    // The same limit sizes the stack in CollectLeaves, so changing the depth affects both. It also
    // ends the recursion when a child points back to one of its ancestors.
    if (depth >= KWGeoMapObjectNode::kMaxDepth) {
        KWGeoLinkFailed("a map's object tree nests deeper than %d levels (or loops)", KWGeoMapObjectNode::kMaxDepth);
        return false;
    }
    // Shared sub-trees are allowed, but no tree may visit more nodes than its part
    // could hold.
    const uint64_t limit = (reinterpret_cast<uintptr_t>(extent.end) - reinterpret_cast<uintptr_t>(extent.begin)) / 4;
    // Depth alone is not enough: if both children of each node are the same next node, the visits
    // double at each level, about two thousand million at 32 levels. The limit follows from a node
    // taking at least 4 bytes.
    if (++*visits > limit) {
        KWGeoLinkFailed("a map's object tree visits more nodes than its part holds");
        return false;
    }
    if (!In(node, 4)) {
        KWGeoLinkFailed("a map's object tree node lies outside its part");
        return false;
    }
    // The child count decides the layout: children take 28 bytes each, otherwise leaf entries take
    // 4 each. A node with 2 children is 60 bytes long, a node with 5 leaf entries 24.
    const size_t size = 4 + (node->m_ChildCount ? 28 * size_t(node->m_ChildCount) : 4 * size_t(node->m_LeafCount));
    if (!In(node, size)) {
        KWGeoLinkFailed("a map's object tree node lies outside its part");
        return false;
    }
    // The map claims its nodes because ComputeNodeBounds later writes bounds into them. Claiming
    // them for the map allows the same node to be reached again from another parent or another
    // zone.
    KWGeoLinkClaim(node, size, map);
    if (KWGeoLinkHasFailed()) return false;
    if (!node->m_ChildCount) {
        for (uint32_t k = 0; k < node->m_LeafCount; ++k) {
            if (node->Leaves()[k].m_Object >= map->m_PlacementCount) {
                KWGeoLinkFailed("a map's object tree names object %u of %u", node->Leaves()[k].m_Object,
                                map->m_PlacementCount);
                return false;
            }
        }
        return true;
    }
    for (uint32_t k = 0; k < node->m_ChildCount; ++k) {
        const KWGeoMapObjectNode::Child& c = node->Children()[k];
        // CollectLeaves and ComputeNodeBounds follow each child without a null test, so an empty
        // child has to be refused here.
        if (!c.m_Node) {
            KWGeoLinkFailed("a map's object tree node has an empty child");
            return false;
        }
        if (!ObjectTree(c.Node(), depth + 1, visits)) return false;
    }
    return true;
}

bool MapChecker::Zone(uint32_t z)
{
    KWGeoMapZone& zone = map->m_Zones[z];
    // The description is optional. Inside it, a negative backdrop or texture-animation index means
    // the zone has none.
    if (zone.m_Info) {
        KWGeoMapZoneInfo* info = zone.Info();
        if (!In(info, sizeof(KWGeoMapZoneInfo))) {
            KWGeoLinkFailed("zone %u's description lies outside its part", z);
            return false;
        }
        if (info->m_BackdropIndex >= 0 && uint32_t(info->m_BackdropIndex) >= map->m_BackdropCount) {
            KWGeoLinkFailed("zone %u names backdrop %d of %u", z, info->m_BackdropIndex, map->m_BackdropCount);
            return false;
        }
        if (info->m_TextureAnim >= 0 && info->m_TextureAnim >= map->m_TextureAnimCount) {
            KWGeoLinkFailed("zone %u names texture animation %d of %d", z, info->m_TextureAnim,
                            map->m_TextureAnimCount);
            return false;
        }
    }
    // The light count is signed, so a negative one is refused before the cast to unsigned would
    // turn it into a huge count.
    if (zone.m_LightCount < 0 || !Array<int16_t>(&zone.m_Lights, uint32_t(zone.m_LightCount), 2, "zone lights", 2))
        return false;
    for (int k = 0; k < zone.m_LightCount; ++k) {
        if (zone.Lights()[k] < 0 || uint32_t(zone.Lights()[k]) >= map->m_LightCount) {
            KWGeoLinkFailed("zone %u names light %d of %u", z, zone.Lights()[k], map->m_LightCount);
            return false;
        }
    }
    if (!Array<KWGeoMapPortalEntry>(&zone.m_Groups, zone.m_GroupCount, 8, "portal lists", 2)) return false;
    for (uint32_t k = 0; k < zone.m_GroupCount; ++k) {
        const KWGeoMapPortalEntry& e = zone.Groups()[k];
        const bool head = true;
        (void)head;
        // A target of -1 is allowed and means that no zone lies beyond; GatherZonesInRange skips
        // such groups. The entry's own zone and its portal must always exist.
        if (e.m_Zone < 0 || uint32_t(e.m_Zone) >= map->m_ZoneCount || e.m_Target < -1 ||
            (e.m_Target >= 0 && uint32_t(e.m_Target) >= map->m_ZoneCount) || e.m_Portal < 0 ||
            uint32_t(e.m_Portal) >= map->m_PortalCount) {
            KWGeoLinkFailed("zone %u's portal entry %u names zones %d, %d and portal %d", z, k, e.m_Zone, e.m_Target,
                            e.m_Portal);
            return false;
        }
    }
    // The list is a run of groups: a head entry followed by m_Extra further entries. In a list of
    // 5, a head at 0 with 2 extras covers 0 to 2 and the next head is at 3; there, 1 extra just
    // fits and 2 would fail. GatherZonesInRange steps the same way without checking.
    for (uint32_t k = 0; k < zone.m_GroupCount; k += 1u + zone.Groups()[k].m_Extra) {
        if (zone.Groups()[k].m_Extra >= zone.m_GroupCount - k) {
            KWGeoLinkFailed("zone %u's portal group %u runs past its list", z, k);
            return false;
        }
    }
    if (zone.m_Objects) {
        KWGeoMapObjectList* list = zone.Objects();
        if (!In(list, sizeof(KWGeoMapObjectList))) {
            KWGeoLinkFailed("zone %u's object list lies outside its part", z);
            return false;
        }
        if (list->m_Count < 0 || !Array<uint16_t>(&list->m_Indices, uint32_t(list->m_Count), 2, "object lists", 2))
            return false;
        // These indices later select placements and map objects when the zone is drawn, so each
        // must be below the placement count.
        for (int32_t k = 0; k < list->m_Count; ++k) {
            if (list->Indices()[k] >= map->m_PlacementCount) {
                KWGeoLinkFailed("zone %u names object %u of %u", z, list->Indices()[k], map->m_PlacementCount);
                return false;
            }
        }
        // The count starts again for each zone's tree, so a tree shared by several zones is
        // charged to each of them separately.
        uint64_t visits = 0;
        if (list->m_Tree && !ObjectTree(list->Tree(), 0, &visits)) return false;
    }
    if (!Array<KWGeoMapSoundRef>(&zone.m_SoundRefs, zone.m_SoundRefCount, 4, "zone sound references")) return false;
    for (uint32_t k = 0; k < zone.m_SoundRefCount; ++k) {
        if (zone.SoundRefs()[k].m_Emitter >= uint32_t(std::max<int16_t>(map->m_EmitterCount, 0))) {
            KWGeoLinkFailed("zone %u names emitter %u of %d", z, zone.SoundRefs()[k].m_Emitter, map->m_EmitterCount);
            return false;
        }
    }
    return true;
}

// The checks run in dependency order: the zone records' own bytes first, then the map's shared
// arrays, then each zone's references into them. Each fault is reported and ends the link. The
// rewriting of zones and emitters and the node bounds come last, since they index arrays that must
// have passed.
void MapLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry*)
{
    auto* map = reinterpret_cast<KWGeoMap*>(self);
    MapChecker c{map, h, GetGeoLinkObjectExtent()};
    // The inline size grows with the zone count, so the count is limited before InlineSize is
    // asked for.
    if (map->m_ZoneCount > KWGeoMap::kMaxZones) {
        KWGeoLinkFailed("a map has %u zones (at most %u)", map->m_ZoneCount, KWGeoMap::kMaxZones);
        return;
    }
    if (!c.In(map, map->InlineSize())) {
        KWGeoLinkFailed("a map's %u zone records lie outside its part", map->m_ZoneCount);
        return;
    }
    KWGeoLinkClaim(map, map->InlineSize(), map);
    if (KWGeoLinkHasFailed()) return;
    if (!c.LookupTree()) return;
    // The table has to pass before Paths steps through its records.
    if (map->m_Paths.m_Offset && !CheckHashCodeTable(&map->m_Paths, 80, c.extent)) {
        KWGeoLinkFailed("a map's path table lies outside its part");
        return;
    }
    if (!c.Paths()) return;
    // Both counts are signed in the file. A negative emitter count cast to unsigned below would
    // look like a huge array.
    if (map->m_EmitterCount < 0 || map->m_TextureAnimCount < 0) {
        KWGeoLinkFailed("a map has a negative emitter or texture-animation count");
        return;
    }
    if (!c.Array<KWGeoMapLight>(&map->m_Lights, map->m_LightCount, 48, "lights")) return;
    if (!c.Array<KWGeoMapEmitter>(&map->m_Emitters, uint32_t(map->m_EmitterCount), 44, "sound emitters")) return;
    if (!c.Array<HashCode>(&map->m_Backdrops, map->m_BackdropCount, 4, "backdrop codes")) return;
    if (!c.Portals() || !c.Placements()) return;
    for (uint32_t z = 0; z < map->m_ZoneCount; ++z)
        if (!c.Zone(z)) return;

    // Installation: own sub-zone codes become sub-file indices, the emitters take their
    // sample's distances, the object trees their bounds.
    for (uint32_t z = 0; z < map->m_ZoneCount; ++z) {
        // Values above 0xFFFFFF are hash codes, smaller ones are already indices. An index written
        // here is therefore left alone if the map is linked again, and a code this file does not
        // know stays a code.
        KWGeoMapZone& zone = map->m_Zones[z];
        if (zone.m_OwnSubZone > 0xFFFFFF) {
            const int32_t i = h->SubFileIndex(zone.m_OwnSubZone);
            if (i >= 0) zone.m_OwnSubZone = uint32_t(i);
        }
    }
    if (map->m_EmitterCount > 0) {
        // The emitters are written below, so their bytes are claimed first; a clash with another
        // object's claim stops the link before anything is changed.
        KWGeoLinkClaim(map->GetEmitter(0), 44 * size_t(map->m_EmitterCount), map);
        if (KWGeoLinkHasFailed()) return;
        for (int i = 0; i < map->m_EmitterCount; ++i) {
            KWGeoMapEmitter* e = map->GetEmitter(uint32_t(i));
            // Without a sound client, or with a sound id of -1, the emitter keeps the values
            // stored in the file.
            if (e->m_SoundId == HashCode(-1) || !g_SoundClient) continue;
            const KWSampleEntry s = g_SoundClient->GetSampleEntry(e->m_SoundId);
            e->m_Ranged = s.m_Ranged;
            // An outer distance of zero means the file gives none, so both distances come from the
            // sample. A stored outer distance keeps the stored inner one too.
            if (e->m_Outer == 0.0f) {
                e->m_Inner = float(s.m_InnerDistance);
                e->m_Outer = float(s.m_OuterDistance);
            }
        }
    }
    // This needs the placement indices checked above. Placements whose entity has no address at
    // this moment add nothing to the bounds.
    map->ComputeAllNodeBounds(h);
}

void MapReleaseParts(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry*)
{
    (void)self, (void)h;
}

// Fan triangle (a, b, c) distance, keeping the best.
void FanTriangle(const KWVector& a, const KWVector& b, const KWVector& c, const KWVector& p, float* best,
                 KWVector* closest)
{
    // A triangle is held as one corner and two edges from it; s and u come back as the weights
    // along those edges, which gives the closest point further down.
    const KWTriangle t{a, b - a, c - a};
    float s = 0, u = 0;
    const float d2 = PointTriangleDistanceSquared(t, p, &s, &u);
    // Compares squares so that the root is taken only for an improvement. A degenerate triangle
    // gives a reserved value instead of a distance and must not count as one.
    if (d2 > *best * *best || d2 == kDegenerateTriangleDistance) return;
    *best = std::sqrt(d2);
    *closest = a + t.m_Edge0 * s + t.m_Edge1 * u;
    closest->w = 0.0f;
}

}  // namespace

const KWGeoCommonOps KWGeoMap::s_Ops = {&MapLink, &MapReleaseParts, &KWGeoCommonObject::BaseDraw,
                                        &KWGeoCommonObject::EmptyData};
const KWClassRecord KWGeoMap::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoMap", 268, nullptr, &KWGeoMap::s_Ops};

bool KWGeoMap::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }

// ----- Zone records -----

KWBitSet128 KWGeoMapZone::NeededSet() const
{
    KWBitSet128 s;
    std::memcpy(s.m_Words, m_Needed, sizeof m_Needed);
    return s;
}

KWBox KWGeoMapZone::Box() const
{
    return {{m_Bounds[0], m_Bounds[1], m_Bounds[2], 0}, {m_Bounds[3], m_Bounds[4], m_Bounds[5], 0}};
}

// ----- Portals -----

KWGeoFace* KWGeoMapPortal::Outline() const
{
    return m_Outline ? SelfRelative<KWGeoFace>(&m_Outline, m_Outline) : nullptr;
}

// The centre is the mean of the corner points, not the centre of area. Corners (0,0,0), (4,0,0),
// (4,2,0) and (0,2,0) give (2,1,0); an outline with more points along one side is pulled towards
// that side.
void KWGeoMapPortal::GetCentre(KWVector* out) const
{
    KWVector sum{0, 0, 0, 0};
    const KWGeoFace* f = Outline();
    if (f && f->m_VertexCount) {
        const auto* pts = reinterpret_cast<const KWGeoMapOutlinePoint*>(f->Vertices());
        for (uint32_t i = 0; i < f->m_VertexCount; ++i) sum = sum + KWVector{pts[i].x, pts[i].y, pts[i].z, 0};
        *out = sum * (1.0f / float(f->m_VertexCount));
    } else {
        for (int i = 0; i < 4; ++i) sum = sum + Vec3(m_Corners[i]);
        *out = sum * 0.25f;
    }
    out->w = 0.0f;
}

// Splits the portal's polygon into a fan of triangles round its first point and keeps the nearest.
// This suits flat convex outlines, which such a fan covers exactly.
float KWGeoMapPortal::DistanceToPoint(const KWVector& point, KWVector* closest) const
{
    // Large enough for any real distance to replace it. If no usable triangle exists, this value
    // is returned and the closest point is the origin.
    float best = 1.8446744e19f;
    KWVector c{0, 0, 0, 0};
    const KWGeoFace* f = Outline();
    if (f) {
        const auto* pts = reinterpret_cast<const KWGeoMapOutlinePoint*>(f->Vertices());
        // Written as k + 1 < count so that an unsigned count of 0 or 1 cannot wrap below zero.
        // Five points give three triangles; fewer than three points give none.
        for (uint32_t k = 1; k + 1 < f->m_VertexCount; ++k)
            FanTriangle({pts[0].x, pts[0].y, pts[0].z, 0}, {pts[k].x, pts[k].y, pts[k].z, 0},
                        {pts[k + 1].x, pts[k + 1].y, pts[k + 1].z, 0}, point, &best, &c);
    } else {
        // Without an outline the four corners form two triangles sharing the diagonal from corner
        // 0 to corner 2.
        FanTriangle(Vec3(m_Corners[0]), Vec3(m_Corners[1]), Vec3(m_Corners[2]), point, &best, &c);
        FanTriangle(Vec3(m_Corners[0]), Vec3(m_Corners[2]), Vec3(m_Corners[3]), point, &best, &c);
    }
    if (closest) *closest = c;
    return best;
}

// ----- Lights -----

float KWGeoMapLight::Evaluate(const KWVector& point, const KWVector& normal, bool useFacing) const
{
    // Each kind bit that is set multiplies one factor into the result, and a factor that falls to
    // nothing ends the work with 0. Cone and facing factors at or below this floor count as no
    // light; the distance factor is compared with zero itself.
    constexpr float kFloor = 0.003882353f;
    const KWVector pos = Vec3(m_Position);
    const KWVector dir = Vec3(m_Direction);
    float f = 1.0f;
    if (m_Kind & 1) {
        const KWVector d = point - pos;
        // Rejects points outside the cube round the light before the costlier length test. A light
        // with range 0 always stops here.
        if (std::fabs(d.x) >= m_Range || std::fabs(d.y) >= m_Range || std::fabs(d.z) >= m_Range) return 0.0f;
        const float len2 = Dot3(d, d);
        if (len2 >= m_Range * m_Range) return 0.0f;
        const float w = m_Range != 0.0f ? std::sqrt(len2) / m_Range : 0.0f;
        // Full strength up to the inner fraction of the range, then a straight fall to zero at the
        // range. With range 10 and inner 0.5, a point 7.5 away has w = 0.75 and gets 0.25 / 0.5 =
        // 0.5. Testing the inner fraction below 1 keeps the divisor above zero.
        if (!(w <= m_Inner) && m_Inner < 1.0f) f *= (1.0f - w) / (1.0f - std::fmax(m_Inner, 0.0f));
        if (f == 0.0f) return 0.0f;
    }
    if (m_Kind & 4) {
        KWVector d = point - pos;
        const float len = std::sqrt(Dot3(d, d));
        if (len > 1e-7f) d = d * (1.0f / len);
        const float c = Dot3(dir, d);
        // The factor is 1 on the light's axis and falls linearly with the cosine. An angle of 90
        // gives k = 2 and v = 2c - 1, which reaches zero at a cosine of 0.5, 60 degrees off the
        // axis. An angle of 0 gives k = 0, so the cone does not narrow the light.
        const float k = m_ConeAngle ? 180.0f / float(m_ConeAngle) : 0.0f;
        const float v = k * c + 1.0f - k;
        if (v <= kFloor) return 0.0f;
        f *= v;
    }
    if (m_Kind & 8) {
        // The light's direction points away from it, so the sign is turned: light going straight
        // down on an upward normal gives 1, and surfaces facing away get nothing.
        const float v = -Dot3(dir, normal);
        if (v <= kFloor) return 0.0f;
        f *= v;
    }
    // This facing test also needs the caller's consent. GatherZoneLights passes false, so for its
    // lights the kind bit 2 has no effect.
    if ((m_Kind & 2) && useFacing) {
        KWVector d = pos - point;
        const float len = std::sqrt(Dot3(d, d));
        if (len > 0.0f) d = d * (1.0f / len);
        const float v = Dot3(d, normal);
        if (v <= kFloor) return 0.0f;
        f *= v;
    }
    return f;
}

// ----- Lookups -----

void KWGeoMap::GetBounds(KWBox* out) const
{
    *out = {{m_Min[0], m_Min[1], m_Min[2], 0}, {m_Max[0], m_Max[1], m_Max[2], 0}};
}

int KWGeoMap::GetZoneIndexAt(const KWVector& p) const
{
    const KWGeoMapTreeNode* nodes = Tree();
    if (!nodes) return kNoZone;
    int n = 0;
    for (;;) {
        const float* q = nodes[n].m_Plane;
        // A point exactly on the plane goes to the front. For plane (1, 0, 0, -5), x = 7 gives 2
        // and goes front, x = 3 gives -2 and goes back. A child of zero or less ends the walk as
        // the negated zone, so -4 returns zone 4.
        const int16_t child = q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] >= 0.0f ? nodes[n].m_Front : nodes[n].m_Back;
        if (child <= 0) return -child;
        n = child;
    }
}

// Tests every portal in the map, not just those of the point's zone. Of equally near portals the
// first wins, and a map without portals gives -1.
int KWGeoMap::FindNearestPortal(const KWVector& point) const
{
    int best = -1;
    float bestDistance = std::numeric_limits<float>::max();
    for (uint32_t i = 0; i < m_PortalCount; ++i) {
        const float d = GetPortal(i)->DistanceToPoint(point, nullptr);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

void* KWGeoMap::FindPath(HashCode code) const
{
    if (!m_Paths.m_Offset) return nullptr;
    // The wide-open extent makes the lookup skip real bounds, as the table was checked at link.
    // The result points into the file image itself and is good only while that stays loaded.
    const int32_t i = FindHashCodeIndex(code, &m_Paths, 80, kChecked);
    return i < 0 ? nullptr : const_cast<uint8_t*>(m_Paths.Entries()) + 80 * size_t(i);
}

// Gives the point's own zone first, then the zones directly across its portals. It does not go on
// through those zones, so a range that reaches further than one neighbour does not add more.
int KWGeoMap::GatherZonesInRange(const KWVector& point, float range, int* out, int capacity) const
{
    const int zone = GetZoneIndexAt(point);
    if (zone == kNoZone || capacity < 1) return 0;
    int n = 0;
    out[n++] = zone;
    const KWGeoMapZone& z = m_Zones[zone];
    const KWGeoMapPortalEntry* groups = z.Groups();
    for (uint32_t k = 0; k < z.m_GroupCount && n < capacity; k += 1u + groups[k].m_Extra) {
        if (groups[k].m_Target < 0) continue;
        // A group's entries are the portals leading to the same neighbour. The first one nearer
        // than the range adds the zone, and the break keeps the group's other portals from adding
        // it again.
        for (uint32_t e = k; e <= k + groups[k].m_Extra; ++e) {
            if (GetPortal(uint32_t(groups[e].m_Portal))->DistanceToPoint(point, nullptr) < range) {
                out[n++] = groups[k].m_Target;
                break;
            }
        }
    }
    return n;
}

int KWGeoMap::GatherZonesNearBox(const KWBox& box, int* out, int capacity) const
{
    KWVector centre;
    // The box is replaced by its bounding sphere, so a long thin box can also pick up zones that
    // its corners do not reach.
    const float r = box.GetBoundingSphere(&centre);
    return GatherZonesInRange(centre, r, out, capacity);
}

int KWGeoMap::GatherZoneLights(KWVector* average, void* records, int maximum, const KWVector& point,
                               const KWVector& normal, int zone) const
{
    *average = {0, 0, 0, 0};
    // Passing kNoZone asks for the zone to be found from the point. If that finds none, the range
    // test below returns 0 with the average already cleared.
    if (zone == kNoZone) zone = GetZoneIndexAt(point);
    if (zone < 0 || uint32_t(zone) >= m_ZoneCount) return 0;
    const KWGeoMapZone& z = m_Zones[zone];
    float acc[4] = {0, 0, 0, 0};
    int written = 0;
    auto* out = static_cast<uint8_t*>(records);
    for (int k = 0; k < z.m_LightCount && written < maximum; ++k) {
        const KWGeoMapLight* light = GetLight(uint32_t(z.Lights()[k]));
        if (!(light->m_Flags & 1)) continue;
        const float f = light->Evaluate(point, normal, false);
        if (f <= 0.0f) continue;
        const uint8_t b[3] = {uint8_t(light->m_Colour), uint8_t(light->m_Colour >> 8), uint8_t(light->m_Colour >> 16)};
        // A colour byte of 128 stands for 1.0, so 255 gives nearly 2 at full strength. The three
        // colours are scaled by the light's factor, which follows them as the fourth value.
        float rec[8] = {light->m_Position[0], light->m_Position[1], light->m_Position[2], 0.0f,
                        b[0] * f / 128.0f,    b[1] * f / 128.0f,    b[2] * f / 128.0f,    f};
        // Records are 48 bytes each, so the caller's buffer must hold 48 times the maximum. The
        // whole record is cleared first because the writes below do not cover its last bytes.
        uint8_t* r = out + 48 * size_t(written++);
        std::memset(r, 0, 48);
        std::memcpy(r, rec, sizeof rec);
        std::memcpy(r + 32, &light->m_Word, 4);
        std::memcpy(r + 36, &light->m_Flags, 4);  // the light's word at offset 16
        r[40] = 1;
        r[41] = 0;
        // Each light is averaged with the total so far, beginning from zero, so later lights weigh
        // more. Contributions of 100 and then 200 give 50 and then 125, and the order of the
        // zone's light list therefore changes the result.
        for (int i = 0; i < 3; ++i) acc[i] = (acc[i] + f * b[i]) * 0.5f;
        acc[3] = (acc[3] + f * 128.0f) * 0.5f;
    }
    *average = {acc[0] / 128.0f, acc[1] / 128.0f, acc[2] / 128.0f, acc[3] / 128.0f};
    return written;
}

// Lists the zones a segment passes, in order from start to end and each once. The caller's array
// needs room for 16 entries, since the walk stops only when that many are found.
int KWGeoMap::ZonesAlongSegment(const KWVector& start, const KWVector& end, int16_t* out) const
{
    const KWGeoMapTreeNode* nodes = Tree();
    if (!nodes) return 0;
    struct Part {
        KWVector a, b;
        bool isNode;
        int index;  // node index, or the leaf's zone
    };
    auto child = [](int16_t c, const KWVector& a, const KWVector& b) {
        return c > 0 ? Part{a, b, true, c} : Part{a, b, false, -c};
    };
    Part stack[32];
    int top = 0, count = 0;
    Part cur{start, end, true, 0};
    for (;;) {
        while (cur.isNode) {
            const KWGeoMapTreeNode& n = nodes[cur.index];
            const float* q = n.m_Plane;
            // The plane constant is multiplied by the point's w here, so both end points must come
            // in with w = 1. GetZoneIndexAt adds the constant directly and ignores w.
            const float s0 = q[0] * cur.a.x + q[1] * cur.a.y + q[2] * cur.a.z + q[3] * cur.a.w;
            const float s1 = q[0] * cur.b.x + q[1] * cur.b.y + q[2] * cur.b.z + q[3] * cur.b.w;
            if (s0 >= 0.0f && s1 >= 0.0f) {
                cur = child(n.m_Front, cur.a, cur.b);
            } else if (s0 < 0.0f && s1 < 0.0f) {
                cur = child(n.m_Back, cur.a, cur.b);
            } else {
                // Split: the start's side goes on now, the far part is stacked.
                const float den = s0 - s1;
                // The ends lie on different sides, so the divisor cannot be zero. With s0 = 3 and
                // s1 = -1 the plane is crossed at 0.75; the far part starts a hair before that and
                // the near part ends a hair after it, so rounding leaves no gap between them.
                const float f = std::fmin(std::fmax(s0 <= s1 ? (s0 + 1e-5f) / den : (s0 - 1e-5f) / den, 0.0f), 1.0f);
                const float g = std::fmin(std::fmax((s0 + 1e-5f) / den, 0.0f), 1.0f);
                const KWVector d = cur.b - cur.a;
                const bool front = s0 >= 0.0f;
                // The far part waits on the stack while the near part is followed to its leaf,
                // which is what keeps the zones in order along the segment.
                if (top < 32) stack[top++] = child(front ? n.m_Back : n.m_Front, cur.a + d * f, cur.b);
                cur = child(front ? n.m_Front : n.m_Back, cur.a, cur.a + d * g);
            }
        }
        // Space outside the zones is treated as already listed, so it is walked through but never
        // written out.
        bool listed = cur.index == kNoZone;
        for (int i = 0; i < count && !listed; ++i) listed = out[i] == cur.index;
        if (!listed) out[count++] = int16_t(cur.index);
        if (count == 16 || !top) break;
        cur = stack[--top];
    }
    return count;
}

namespace {

// Does the segment come within the node's box (overlapping the query box first)?
bool ChildMeetsRay(const KWGeoMapObjectNode::Child& c, const KWRayQuery& q)
{
    const KWBox b{{c.m_Bounds[0], c.m_Bounds[1], c.m_Bounds[2], 0}, {c.m_Bounds[3], c.m_Bounds[4], c.m_Bounds[5], 0}};
    // The overlap with the query's own box is tested first and spares the segment test for nodes
    // that are far away.
    return b.Overlaps(q.m_Bounds) && b.IntersectsSegment(q.m_Start, q.m_Delta);
}

bool ChildMeetsSphere(const KWGeoMapObjectNode::Child& c, const KWVector& centre, float radius)
{
    const KWBox b{{c.m_Bounds[0], c.m_Bounds[1], c.m_Bounds[2], 0}, {c.m_Bounds[3], c.m_Bounds[4], c.m_Bounds[5], 0}};
    return b.ContainsPointWithMargin(centre, radius);
}

template <typename Test>
int CollectLeaves(KWGeoMapObjectNode* root, uint32_t* out, int capacity, Test test)
{
    // Depth first on a 32-entry stack (trees are at most 32 levels deep, checked at link).
    struct Entry {
        KWGeoMapObjectNode* node;
        // The next child to visit. Keeping it on the stack lets a node resume where it stopped
        // once a child's sub-tree is finished.
        uint32_t next;
    };
    Entry stack[KWGeoMapObjectNode::kMaxDepth];
    int top = 0, n = 0;
    // A disabled root hides the whole tree. The root has no stored bounds of its own, as bounds
    // lie in the parent's child records, so it is entered without the test.
    if (!root || !(root->m_Flags & KWGeoMapObjectNode::kEnabled)) return 0;
    stack[top++] = {root, 0};
    while (top) {
        Entry& e = stack[top - 1];
        KWGeoMapObjectNode* node = e.node;
        if (!node->m_ChildCount) {
            // Leaf entries are filtered by their enabled flag only. Objects are not tested one by
            // one, so the result is a list of candidates from nodes that passed. Once the array is
            // full, further objects are left out.
            for (uint32_t k = 0; k < node->m_LeafCount && n < capacity; ++k)
                if (node->Leaves()[k].m_Flags & KWGeoMapObjectNode::kEnabled) out[n++] = node->Leaves()[k].m_Object;
            --top;
            continue;
        }
        if (e.next >= node->m_ChildCount) {
            --top;
            continue;
        }
        const KWGeoMapObjectNode::Child& c = node->Children()[e.next++];
        KWGeoMapObjectNode* child = c.Node();
        // A disabled child drops everything below it, whatever its bounds say.
        if ((child->m_Flags & KWGeoMapObjectNode::kEnabled) && test(c) && top < KWGeoMapObjectNode::kMaxDepth)
            stack[top++] = {child, 0};
    }
    return n;
}

}  // namespace

int KWGeoMap::CollectObjectsAlongRay(KWGeoMapObjectNode* node, const KWRayQuery& query, uint32_t* out,
                                     int capacity) const
{
    return CollectLeaves(node, out, capacity, [&](const KWGeoMapObjectNode::Child& c) { return ChildMeetsRay(c, query); });
}

int KWGeoMap::CollectObjectsInSphere(KWGeoMapObjectNode* node, const KWVector& centre, float radius, uint32_t* out,
                                     int capacity) const
{
    return CollectLeaves(node, out, capacity,
                         [&](const KWGeoMapObjectNode::Child& c) { return ChildMeetsSphere(c, centre, radius); });
}

// Fits the bounds from the leaves upwards: each child's sub-tree is measured first, its box is
// stored in the child record, and that box then widens the parent's. Although the method is const,
// it writes into the file image.
void KWGeoMap::ComputeNodeBounds(KWGeoMapObjectNode* node, KWGeoFileHeader* header, KWBox* box) const
{
    if (!node->m_ChildCount) {
        for (uint32_t k = 0; k < node->m_LeafCount; ++k) {
            const KWGeoMapPlacement* p = GetPlacement(node->Leaves()[k].m_Object);
            const KWGeoTableEntry* e = header ? header->FindEntity(p->m_Entity) ? &header->FindEntity(p->m_Entity)->m_Entry : nullptr : nullptr;
            const auto* entity = e ? e->Target<const KWGeoBaseEntity>() : nullptr;
            // A box whose minimum lies above its maximum is empty. Transforming it would turn it
            // into a false extent, so it is skipped, as is an entity that is not loaded.
            if (!entity || entity->m_Box.m_Min.x > entity->m_Box.m_Max.x) continue;
            box->Union(entity->m_Box.Transform(BuildMatrixFromPlacement(*p)));
        }
        return;
    }
    for (uint32_t k = 0; k < node->m_ChildCount; ++k) {
        KWGeoMapObjectNode::Child& c = node->Children()[k];
        // Starts from the bounds stored in the file, so recomputing can only enlarge them. A child
        // whose entities are missing keeps what the file gave it.
        KWBox b{{c.m_Bounds[0], c.m_Bounds[1], c.m_Bounds[2], 0}, {c.m_Bounds[3], c.m_Bounds[4], c.m_Bounds[5], 0}};
        ComputeNodeBounds(c.Node(), header, &b);
        const float v[6] = {b.m_Min.x, b.m_Min.y, b.m_Min.z, b.m_Max.x, b.m_Max.y, b.m_Max.z};
        std::memcpy(c.m_Bounds, v, sizeof v);
        box->Union(b);
    }
}

void KWGeoMap::ComputeAllNodeBounds(KWGeoFileHeader* header) const
{
    for (uint32_t z = 0; z < m_ZoneCount; ++z) {
        const KWGeoMapObjectList* list = m_Zones[z].Objects();
        if (!list || !list->Tree()) continue;
        // Starts inside out so that the first union replaces it. The final box is not kept; the
        // call is made for the child bounds it writes on the way.
        KWBox box{{1e6f, 1e6f, 1e6f, 0}, {-1e6f, -1e6f, -1e6f, 0}};
        ComputeNodeBounds(list->Tree(), header, &box);
    }
}

// Tells whether a box can show inside a screen rectangle: 0 when all eight corners lie beyond the
// same edge, -1 otherwise. The rectangle holds left, top, right, bottom and the smallest w. The
// test is cautious, since a box that passes diagonally outside a corner of the rectangle still
// counts as visible.
int KWGeoMap::TestBoxInRect(const float rect[6], const KWBox& box, const KWMatrix& m)
{
    const float ox = g_Display ? float(g_Display->m_OriginX) : 0.0f;
    const float oy = g_Display ? float(g_Display->m_OriginY) : 0.0f;
    uint32_t all = 0x1F;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the corner: i = 5 takes maximum x, minimum y and maximum z.
        const KWVector c{(i & 1) ? box.m_Max.x : box.m_Min.x, (i & 2) ? box.m_Max.y : box.m_Min.y,
                         (i & 4) ? box.m_Max.z : box.m_Min.z, 1.0f};
        KWVector t;
        Vec4Transform(&t, &c, &m);
        uint32_t code = 0;
        if (t.w < rect[4]) code |= 1;
        // A corner with w of zero or less has no usable screen position, so it sets no side bits.
        // A box partly behind the view therefore cannot be rejected by a side edge.
        if (t.w > 0.0f) {
            const float x = t.x / t.w - ox, y = t.y / t.w - oy;
            if (x < rect[0]) code |= 2;
            if (x > rect[2]) code |= 4;
            if (y < rect[1]) code |= 8;
            if (y > rect[3]) code |= 16;
        }
        // An edge bit survives only if every corner has it. Two corners with codes 2 and 10 leave
        // 2, while one corner with code 0 clears everything.
        all &= code;
    }
    return all ? 0 : -1;
}

KWMatrix KWGeoMap::BuildMatrixFromPlacement(const KWGeoMapPlacement& p)
{
    KWMatrix m = KWMatrix::FromRotation({p.m_Rotation[0], p.m_Rotation[1], p.m_Rotation[2], 0}, KW_EULER_YXZ);
    // Scaling the rows scales along the object's own axes before the rotation. The position row is
    // written afterwards, so it is not scaled.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] *= p.m_Scale[r];
    m.SetRow(3, {p.m_Position[0], p.m_Position[1], p.m_Position[2], 1.0f});
    return m;
}

// Chooses the two frames of a placement's track and the blend between them, and leaves them in the
// global render state for the next draw. Without a track, or with fewer than two frames, the
// render state is not touched.
void KWGeoMap::PickFrames(KWGeoMapPlacement& p, float time)
{
    if (!(p.m_OptionalParts & 1)) return;
    const auto* track = static_cast<const KWGeoMapFrameTrack*>(FindOptionalBlock(&p.m_OptionalParts, 0, kChecked));
    if (!track || track->m_Count < 2) return;
    const int d = track->m_Count, e = d - 1;
    const float pi = 3.14159265f;
    int first;
    float fraction;
    // This kind gives the first and last steps two time units each, so they ease in and out, with
    // linear steps between. Five frames (e = 4) run over 0 to 6: t = 1 gives frame 0 with fraction
    // 0.29, t = 3 gives frame 2 with fraction 0, and t = 6 reaches the last frame.
    if (track->m_BlendKind == 2 && e >= 2) {
        const float t = WrapCurveTime(0.0f, float(e + 2), track->m_WrapMode, time * track->m_Rate);
        if (t < 2.0f) {
            first = 0;
            fraction = 1.0f - std::cos(t * pi / 4.0f);
        } else if (t > float(e)) {
            first = d - 2;
            fraction = std::sin((t - float(e)) * pi / 4.0f);
        } else {
            first = int(std::floor(t - 1.0f));
            fraction = (t - 1.0f) - float(first);
        }
    } else {
        const float t = WrapCurveTime(0.0f, float(e), track->m_WrapMode, time * track->m_Rate);
        // The whole part picks the frame and the rest blends towards the next: 2.25 is frame 2
        // with 0.25. Any blend kind but 0 smooths that fraction with a half cosine, which turns
        // 0.25 into about 0.15.
        first = int(std::floor(t));
        fraction = t - float(first);
        if (track->m_BlendKind != 0) fraction = (1.0f - std::cos(pi * fraction)) / 2.0f;
    }
    // Keeping the fraction below 1 matters for the conversion to a byte: 0.99999 becomes 255,
    // while 1.0 would become 256 and wrap to 0.
    fraction = std::fmin(std::fmax(fraction, 0.0f), 0.99999f);
    // Key indices stay inside the track (a clamped time may lie before its start).
    const int a = std::min(std::max(first, 0), e), b = std::min(std::max(first + 1, 0), e);
    g_CurrentRenderState.keyB[0] = uint16_t(track->m_Frames[a]);
    g_CurrentRenderState.keyB[1] = uint16_t(track->m_Frames[b]);
    g_CurrentRenderState.blendB = uint8_t(int(fraction * 256.0f));
    g_CurrentRenderState.flags |= 0x1000;
}

void KWGeoMap::ReleaseZoneParts(KWGeoFileHeader* header) const
{
    for (uint32_t z = 0; z < m_ZoneCount; ++z) {
        auto* object = header->GetSubZoneObject(m_Zones[z].m_SubZone);
        // Sub-zones that are not loaded, or whose object is of another class, are passed over; the
        // cast below is valid only after this test.
        if (!object || !object->IsKindOf(&KWGeoMapZoneEntity::s_Class)) continue;
        reinterpret_cast<KWGeoMapZoneEntity*>(object)->ReleaseSubZones(header);
    }
}

// ----- Light-set queries -----

int KWGeoMapLightZones::ZoneIndexAt(const KWVector& point)
{
    const int z = m_pMap->GetZoneIndexAt(point);
    // Turns the map's own no-zone value into -1, the form this interface returns for a point
    // outside all zones.
    return z == KWGeoMap::kNoZone ? -1 : z;
}

int KWGeoMapLightZones::ZonesInRange(const KWVector& point, float range, int* out, int max)
{
    return m_pMap->GatherZonesInRange(point, range, out, max);
}

// ---------------------------------------------------------------------------------
// Drawing a zone: its fog and light set, its texture frame, its sub-zone parts and the
// objects it lists, each at most once per view.

namespace {

// Splits a frame time into two neighbouring frames and a blend in 256ths: 3.25 gives frames 3 and
// 4 with blend 64. It expects a time of zero or more and does not wrap the second frame at the end
// of an animation.
void SetKeyA(float t)
{
    const int i = int(t);
    g_CurrentRenderState.keyA[0] = uint16_t(i);
    g_CurrentRenderState.keyA[1] = uint16_t(i + 1);
    g_CurrentRenderState.blendA = uint8_t(int((t - float(i)) * 256.0f));
}

void SetKeyB(uint16_t a, uint16_t b, int blend)
{
    // Only the low 8 bits of the blend are kept, so a value of 256 would become 0.
    g_CurrentRenderState.keyB[0] = a;
    g_CurrentRenderState.keyB[1] = b;
    g_CurrentRenderState.blendB = uint8_t(blend);
}

void UpdateDisplayMatrices()
{
    if (g_Display) g_Display->UpdateMatrices();
}

// One detail level to draw: its entity, its holder index and its mode.
struct LevelDraw {
    KWGeoBaseEntity* entity;
    int level;
    // The low bits choose how the level is drawn; the upper byte is passed to the distance fade.
    uint16_t mode;
};

}  // namespace

// Draws one zone in two steps: the sub-zone geometry, then the listed objects that are not yet
// drawn in this view. It works through global state, so fog, light set and texture frame are set
// before the first draw, and the values changed for each object are put back after it.
void KWGeoMap::RenderZone(KWMapState& state, KWMapZoneState& zone, const KWRenderState* renderState) const
{
    KWGeoFileHeader* h = GetCurrentGeoImage();
    if (!h) return;
    // The low byte of the zone's code is its index in the map's zone records.
    const int zi = zone.m_Code & 0xFF;
    const KWGeoMapZone& record = m_Zones[zi];
    g_FogState.colour = zone.m_FogColour;
    g_FogState.start = zone.m_FogStart;
    g_FogState.end = zone.m_FogEnd;
    g_FogState.farAmount = zone.m_FogFar;
    g_FogState.nearAmount = zone.m_FogNear;
    g_FogState.on = zone.m_FogOn;
    KWRenderState::SetCurrent(renderState);
    if (KWLightManager* lights = KWLightManager::GetCurrent()) lights->SelectLightSet(uint32_t(zi));

    float zoneFrame = 0.0f;
    const KWGeoMapZoneInfo* info = record.Info();
    if (m_TextureAnimCount > 0 && info && info->m_TextureAnim >= 0 && info->m_TextureAnim < state.m_Values.GetCount())
        zoneFrame = state.m_Values[info->m_TextureAnim];
    SetKeyA(zoneFrame);

    // Sub-zone geometry, with one array of draw instances per part made on first use.
    if (zone.m_pCaches) {
        KWGeoCommonObject* o = h->GetSubZoneObject(record.m_SubZone);
        if (o && o->IsKindOf(&KWGeoMapZoneEntity::s_Class)) {
            const auto* object = reinterpret_cast<const KWGeoMapZoneEntity*>(o);
            // The smallest of three limits is used: the parts the object has, the cache arrays the
            // zone holds and the fixed maximum, so neither array is indexed past its end.
            const uint32_t parts = std::min({object->m_SubZoneCount, zone.m_CacheCount, KWGeoMapZoneEntity::kMaxSubZones});
            for (uint32_t k = 0; k < parts; ++k) {
                KWGeoBaseEntity* sub = object->SubZone(k);
                if (!sub) continue;
                PCEntityCacheArray& caches = zone.m_pCaches[k];
                if (!caches.m_pCaches) {
                    // A leaf count of 0 means not counted yet, and the cache array is sized by it.
                    // If the array cannot be made, the part is skipped and tried again at the next
                    // draw.
                    if (sub->m_LeafCount == 0) sub->CountLeafEntities();
                    if (!caches.Create(sub->m_LeafCount)) continue;
                }
                sub->Draw(caches.m_pCaches, 0);
            }
        }
    }

    const KWMatrix savedWorld = g_Transforms.World;
    // Taken before the loop because each object changes the world matrix and everything derived
    // from it. The objects' boxes are tested with this matrix, not with the object's own.
    const KWMatrix worldToScreen = g_Transforms.WorldViewScreen;
    // The zone's own setting of flag 0x10 is remembered because a fading level may switch the flag
    // on, and each draw must return to this value.
    const uint16_t zoneNoDepthWrite = g_CurrentRenderState.flags & 0x10;
    // Frame count over frame rate gives seconds, then scaled: frame 120 at 60 frames per second
    // and scale 1 is 2 seconds.
    const float time = float(g_Timer.m_FrameCount) / g_FrameRate.rateF * g_FrameRate.timeScale;
    const KWItemEnv* env = KWItemEnv::GetInstance();

    const KWGeoMapObjectList* list = record.Objects();
    const uint16_t* indices = list ? list->Indices() : nullptr;
    const int32_t count = indices ? list->m_Count : 0;
    for (int32_t i = 0; i < count; ++i) {
        const int index = indices[i];
        KWMapObject* o = state.GetObject(uint32_t(index));
        // An object may be listed by several zones; the mark in the map state makes the first zone
        // that reaches it handle it.
        if (!o || state.IsDrawn(index)) continue;
        // An object belongs to one home zone and normally shows only while that zone is resident.
        // The always-draw flag below passes over this and the clip test; a radius of 0 passes over
        // the clip test alone.
        const bool home = o->m_HomeZone >= 0 && state.GetZone(o->m_HomeZone) && state.GetZone(o->m_HomeZone)->m_Resident;
        const bool candidate = (o->m_Flags & KWMapObject::kAlwaysDraw) ||
                               ((o->m_Radius == 0.0f || TestBoxInRect(zone.m_Clip, o->m_Box, worldToScreen) != 0) && home);
        if (!candidate) continue;
        KWGeoEntityEntry* entry = h->FindEntity(o->m_EntityCode);
        KWGeoBaseEntity* entity = entry ? entry->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
        // The entity is looked up again at each draw, so an object whose entity is not loaded is
        // simply left out until it is.
        if (!entity) continue;

        // Detail levels: one, or two during a cross-fade; an entity without a level
        // list is its own single level.
        // The same level choice as the entity animator's.
        KWEntityLevelDraw picked[2];
        KWDetailLevelChoice choice{};
        // The distance is measured only when there is a level list to choose from; otherwise 0 is
        // passed on.
        const float distance = entry->LevelList() && env ? env->GetDistanceToNearestView(o->GetPosition()) : 0.0f;
        const int levelCount = CollectEntityLevels(entry, entity, 0, 3, distance, picked, &choice);
        LevelDraw levels[2];
        for (int l = 0; l < levelCount; ++l) levels[l] = {picked[l].m_pEntity, picked[l].m_Level, picked[l].m_Mode};

        for (int l = 0; l < levelCount; ++l) {
            KWGeoBaseEntity* e = levels[l].entity;
            // Both levels of a cross-fade share the object's placement, so the world matrix is set
            // once, for the first of them.
            if (l == 0) {
                KWMatrix m = o->m_Matrix;
                if (e->m_Flags & 4) MatrixMultiply(&m, &g_Transforms.Camera[0], &o->m_Matrix);
                SetWorldMatrix(m);
                UpdateDisplayMatrices();
            }
            const KWVector sphere{e->m_Sphere[0], e->m_Sphere[1], e->m_Sphere[2], e->m_Sphere[3]};
            // Each level is tested with its own bounding sphere. WorldViewCull has to match this
            // object's matrix, which is why the display matrices are updated before this point.
            if (KWDisplay::TestSphereInFrustum(sphere, g_Transforms.WorldViewCull) != 0) {
                if (l == 0) {
                    // Made on the object's first draw (its bounds, computed at zone load, give it a
                    // radius, so the radius alone would never make them).
                    if (o->m_Radius == 0.0f || !o->m_Buffers.Instances(0)) o->CreateCaches(h);
                    // The object's fixed texture frame is the base, and the running value of its
                    // texture animation is added when it has one.
                    float t = float(o->m_TextureFrame);
                    if (o->m_TextureAnim >= 0 && o->m_TextureAnim < state.m_Values.GetCount())
                        t += state.m_Values[o->m_TextureAnim];
                    SetKeyA(t);
                    if (o->m_Flags & KWMapObject::kAnimated)
                        if (KWGeoMapPlacement* p = GetPlacement(uint32_t(index))) PickFrames(*p, time);
                }
                const uint16_t mode = levels[l].mode;
                if (mode & KW_LEVEL_HAS_FACTOR) SetKeyB(0, 1, int(choice.m_FadeFactor * 256.0f));
                if (mode & KW_LEVEL_FADE) {
                    // The upper byte of the mode goes to the fade: a mode of 0x03 in its upper
                    // byte passes 3. The fade stays in force until it is switched off after the
                    // draw.
                    g_DistanceFade = {1, uint32_t(mode >> 8) & 0xFF, choice.m_Fade1, choice.m_Fade2};
                    if ((mode & 2) || zoneNoDepthWrite) g_CurrentRenderState.flags |= 0x10;
                }
                // The level picks the vertex buffer holder, and clamping keeps it inside the fixed
                // number of holders.
                const int holder = std::clamp(int(levels[l].level), 0, KWEntityVertexBuffers::kLevels - 1);
                e->Draw(o->m_Buffers.Instances(holder), 0);
                // Flag 0x10, the fade and the second pair of keys go back to neutral here, so
                // neither the other level nor the next object inherits them.
                g_CurrentRenderState.flags = uint16_t((g_CurrentRenderState.flags & ~0x10) | zoneNoDepthWrite);
                g_DistanceFade.m_On = 0;
                SetKeyB(0, 1, 0);
            }
            // Set even when the sphere test rejected the level, so another zone listing the object
            // does not test it again in this view.
            state.SetDrawn(index);
        }
    }
    // The loop leaves the last object's world matrix in place, so the zone's matrix and the
    // matrices derived from it are restored for whatever is drawn next.
    SetWorldMatrix(savedWorld);
    UpdateDisplayMatrices();
    SetKeyA(0.0f);
    g_DistanceFade = KWDistanceFade{};
}

namespace {
// The veil polygon handed to the view (the view copies what it keeps).
KWGeoMapOutlinePoint s_VeilVertices[KWGeoMap::kMaxVeilPoints];
}  // namespace

// Draws a polygon over each distant portal that fades in with depth, so what lies beyond is
// gradually covered. Only portals with an outline and a range of at least 1 take part.
void KWGeoMap::RenderPortalVeils(KWMapZoneState& zone, const KWRenderState* renderState) const
{
    (void)renderState;
    KWWnd* view = GetCurrentView();
    if (!view) return;
    KWGeoFileHeader* h = GetCurrentGeoImage();
    const KWGeoMapZone& record = m_Zones[zone.m_Code & 0xFF];
    const KWGeoMapPortalEntry* entries = record.Groups();
    const uint32_t count = entries ? record.m_GroupCount : 0;
    // Starts with a value that forces the first lookup; after that, portals in a row with the same
    // texture share one lookup.
    uint32_t lastTexture = ~0u;
    KWTexture* texture = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const KWGeoMapPortal* portal = GetPortal(uint32_t(entries[i].m_Portal));
        const KWGeoFace* outline = portal ? portal->Outline() : nullptr;
        if (!outline || portal->m_Range < 1.0f) continue;
        // Longer outlines are cut to the size of the local depth array and the shared vertex
        // buffer.
        const uint32_t n = std::min<uint32_t>(outline->m_VertexCount, kMaxVeilPoints);
        const auto* points = reinterpret_cast<const KWGeoMapOutlinePoint*>(outline->Vertices());
        float depth[kMaxVeilPoints];
        float farthest = 0.0f;
        for (uint32_t k = 0; k < n; ++k) {
            const KWVector p{points[k].x, points[k].y, points[k].z, points[k].w};
            KWVector c;
            Vec4Transform(&c, &p, &g_Transforms.WorldViewCull);
            depth[k] = c.z;
            farthest = std::max(farthest, c.z);
        }
        const float start = portal->m_Range - 3.0f;
        // The fade begins 3 units before the portal's range. If even the farthest point is nearer
        // than that, every alpha would be 0 and the veil is skipped.
        if (farthest < start) continue;
        for (uint32_t k = 0; k < n; ++k) {
            // Points are copied last to first, which turns the polygon's winding round. The depth
            // must be read with the same reversed index.
            const KWGeoMapOutlinePoint& src = points[n - 1 - k];
            KWGeoMapOutlinePoint& v = s_VeilVertices[k];
            v = src;
            // Runs from 0 to 1 over the 3 units, and the alpha is then halved. With range 20 the
            // fade starts at 17; a depth of 18.5 gives 0.5, so a vertex alpha of 200 becomes 100
            // and then 50.
            const float t = std::clamp((depth[n - 1 - k] - start) * 0.33333334f, 0.0f, 1.0f);
            const uint32_t alpha = uint32_t(int(t * float(src.m_Colour >> 24))) / 2;
            v.m_Colour = (src.m_Colour & 0x00FFFFFFu) | (alpha << 24);
        }
        if (outline->m_Texture != lastTexture) {
            lastTexture = outline->m_Texture;
            texture = h ? h->GetTexture(outline->m_Texture) : nullptr;
        }
        // Bit 0 of the byte at offset 14 of the face chooses culling for this polygon. It is
        // switched off again after the polygon so the setting does not carry over to later ones.
        view->SetPolyCull((reinterpret_cast<const uint8_t*>(outline)[14] & 1) != 0);
        view->SetPolyBlend(0);
        view->SetPolyTexture(texture);
        view->AddPolygon(n, s_VeilVertices);
        view->SetPolyCull(false);
    }
}
