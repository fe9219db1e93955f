/*
 * Implements an entity made of sub-entities, passing each operation on to them and using the
 * optional tree to skip those out of reach. SplitLink must succeed first: it checks the table and
 * tree, then links the base and the sub-entities, and the later walks follow offsets and node
 * counts without bounds tests. Drawing, deferred queueing and shadow casting go through the tree
 * when there is one; the other operations run over the sub-entity table. Callers pass one set of
 * records for the whole entity, from which each sub-entity picks its own with LeafRecord.
 */
#include "Kordwell/world/KWGeoSplitEntity.h"
#include "Kordwell/world/KWBoundsTree.h"

#include <algorithm>
#include <cstdlib>

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

// The constructor of the single static instance registers the class during static initialisation,
// so nothing has to call it by hand.
struct Registration {
    Registration() { RegisterGeoClass(&KWGeoSplitEntity::Install, KWGeoSplitEntity::kClassCode); }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// Nesting of split entities being linked (bounds the recursion of Link).
int s_LinkDepth = 0;

KWGeoSplitEntity* AsSplit(KWGeoBaseEntity* e) { return reinterpret_cast<KWGeoSplitEntity*>(e); }

// The word is widened to 64 bits first because the magnitude of INT32_MIN does not fit in 32. A
// first word of -3 means three nodes, the first of them a leaf; 0 gives a count of 0, which
// CheckGroup refuses.
uint32_t GroupCount(const KWGeoSplitNode* group) { return uint32_t(std::abs(int64_t(group->m_Word))); }

// ----- Link-time checks -----

struct TreeCheck {
    KWDataExtent extent;
    const uintptr_t* subs;  // sorted sub-entity addresses
    uint32_t subCount;
    // Indexed by position in the sorted `subs`, not by the sub-entity's place in the file's table.
    uint8_t* reached;       // one per sub-entity
    uint32_t leaves;
};

// Checks a group and, by recursion, all groups below it. The depth limit also ends the recursion
// when an offset leads back to a group already being visited.
bool CheckGroup(TreeCheck& c, const KWGeoSplitNode* group, int depth)
{
    if (depth > KWGeoSplitEntity::kMaxDepth) {
        KWGeoLinkFailed("a split tree nests deeper than %d levels (or loops)", KWGeoSplitEntity::kMaxDepth);
        return false;
    }
    if (reinterpret_cast<uintptr_t>(group) & 15) {
        KWGeoLinkFailed("a split-tree node group is not 16-byte aligned");
        return false;
    }
    // The group's size is stored in its own first node, so that node must be inside the part
    // before the count is read; the whole group is tested after that.
    if (!c.extent.Contains(group, sizeof(KWGeoSplitNode))) {
        KWGeoLinkFailed("a split-tree node group lies outside its part");
        return false;
    }
    const uint32_t n = GroupCount(group);
    if (n == 0 || !c.extent.Contains(group, size_t(n) * sizeof(KWGeoSplitNode))) {
        KWGeoLinkFailed("a split-tree node group of %u nodes lies outside its part", n);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const KWGeoSplitNode& node = group[i];
        const uint8_t* target = node.TargetAddress();
        if (node.IsInner()) {
            if (!CheckGroup(c, reinterpret_cast<const KWGeoSplitNode*>(target), depth + 1)) return false;
            continue;
        }
        const auto a = reinterpret_cast<uintptr_t>(target);
        // lower_bound gives the first address not below the target, so equality must still be
        // tested. With sub-entities at 0x100 and 0x200, a target of 0x180 finds 0x200 and is
        // refused.
        const uintptr_t* at = std::lower_bound(c.subs, c.subs + c.subCount, a);
        if (at == c.subs + c.subCount || *at != a) {
            KWGeoLinkFailed("a split-tree leaf names no sub-entity of its split entity");
            return false;
        }
        uint8_t& seen = c.reached[at - c.subs];
        // A sub-entity reached twice would be linked twice, and drawn twice by the tree walk.
        if (seen) {
            KWGeoLinkFailed("a split-tree leaf names a sub-entity twice");
            return false;
        }
        seen = 1;
        ++c.leaves;
    }
    return true;
}

// Checks the sub-entity table and the tree before anything is installed.
bool CheckSplit(KWGeoSplitEntity* self, const KWDataExtent& extent)
{
    // The first 92 bytes end where m_Subs begins. They are tested first, and || keeps m_SubCount
    // from being read if they are not inside the part.
    if (!extent.Contains(self, 92) || self->m_SubCount > 0xFFFF ||
        !extent.Contains(self->m_Subs, size_t(self->m_SubCount) * 4)) {
        KWGeoLinkFailed("a split entity's sub-entity table lies outside its part");
        return false;
    }
    const uint32_t n = self->m_SubCount;
    // An empty table still asks for four bytes, so the null test below does not depend on how
    // MemAlloc treats a size of zero.
    auto* subs = static_cast<uintptr_t*>(MemAlloc(n ? n * uint32_t(sizeof(uintptr_t)) : 4));
    auto* reached = static_cast<uint8_t*>(MemAlloc(n ? n : 4));
    if (!subs || !reached) KWFatal("KWGeoSplitEntity::Link - out of memory");
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        KWGeoBaseEntity* sub = self->Sub(i);
        // Only the place of the sub-entity is checked here; its contents are not read until
        // LinkSub has installed its class.
        if (!extent.Contains(sub, KWGeoBaseEntity::kSize)) {
            KWGeoLinkFailed("a split entity's sub-entity %u lies outside its part", i);
            ok = false;
        }
        subs[i] = reinterpret_cast<uintptr_t>(sub);
        reached[i] = 0;
    }
    if (ok && self->m_Tree) {
        // CheckGroup searches this array by halving, so it must be sorted. The reached marks are
        // all still 0, so the new order upsets no pairing.
        std::sort(subs, subs + n);
        TreeCheck c{extent, subs, n, reached, 0};
        ok = CheckGroup(c, self->Root(), 0);
        // Each counted leaf marked a different slot, so equal counts prove that all were reached.
        // An address listed twice in the table cannot pass: lower_bound finds only the first of
        // the two slots, and the other is never marked.
        if (ok && c.leaves != n) {
            KWGeoLinkFailed("a split tree reaches %u of its %u sub-entities", c.leaves, n);
            ok = false;
        }
    }
    // Faults found after the allocation set `ok` instead of returning, so both buffers are freed
    // on every such path.
    MemFree(subs);
    MemFree(reached);
    return ok;
}

bool LinkSub(KWGeoBaseEntity* sub, KWGeoFileHeader* h, KWGeoTableEntry* e, const KWDataExtent& extent)
{
    // The class must be installed before the object is asked for its kind or linked through it.
    if (!InstallEmbeddedObject(sub, extent, "a sub-entity")) return false;
    if (!sub->IsKindOf(&KWGeoBaseEntity::s_Class)) {
        KWGeoLinkFailed("a sub-entity is of no entity class");
        return false;
    }
    sub->Link(h, e);
    // Link returns nothing; its outcome is read from the failure state shared by the whole link,
    // which nested links set as well.
    return !KWGeoLinkHasFailed();
}

// Links the sub-entities at the tree's leaves in tree order; `linked` counts those linked.
bool LinkTreeLeaves(const KWGeoSplitNode* group, KWGeoFileHeader* h, KWGeoTableEntry* e, const KWDataExtent& extent,
                    uint32_t* linked)
{
    // Counts and offsets are used unchecked here and in UnlinkTreeLeaves, because CheckSplit has
    // already accepted this tree.
    const uint32_t n = GroupCount(group);
    for (uint32_t i = 0; i < n; ++i) {
        const KWGeoSplitNode& node = group[i];
        if (node.IsInner()) {
            if (!LinkTreeLeaves(reinterpret_cast<const KWGeoSplitNode*>(node.TargetAddress()), h, e, extent, linked))
                return false;
        } else if (!LinkSub(reinterpret_cast<KWGeoBaseEntity*>(node.TargetAddress()), h, e, extent)) {
            return false;
        } else {
            // Counted only after success, so when the walk stops the number is exactly what must
            // be undone.
            ++*linked;
        }
    }
    return true;
}

// Unlinks the first `*count` sub-entities in the order LinkTreeLeaves linked them.
void UnlinkTreeLeaves(const KWGeoSplitNode* group, KWGeoFileHeader* h, KWGeoTableEntry* e, uint32_t* count)
{
    const uint32_t n = GroupCount(group);
    // All levels of the recursion share the count, so reaching zero ends the whole walk. If leaves
    // A, B, C are linked in that order and B fails, the count is 1 and only A is unlinked.
    for (uint32_t i = 0; i < n && *count; ++i) {
        const KWGeoSplitNode& node = group[i];
        if (node.IsInner()) {
            UnlinkTreeLeaves(reinterpret_cast<const KWGeoSplitNode*>(node.TargetAddress()), h, e, count);
        } else {
            reinterpret_cast<KWGeoBaseEntity*>(node.TargetAddress())->Unlink(h, e);
            --*count;
        }
    }
}

// Checks everything first, then links the base, then the sub-entities. A sub-entity may itself be
// a split entity and come back here through LinkSub.
void SplitLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    auto* split = reinterpret_cast<KWGeoSplitEntity*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    // This counts split entities inside one another, apart from the tree depth that CheckGroup
    // limits within a single one.
    if (s_LinkDepth >= KWGeoSplitEntity::kMaxDepth) {
        KWGeoLinkFailed("split entities nest deeper than %d levels", KWGeoSplitEntity::kMaxDepth);
        return;
    }
    if (!CheckSplit(split, extent)) return;
    KWGeoBaseEntity::BaseLink(self, h, e);
    if (KWGeoLinkHasFailed()) return;
    ++s_LinkDepth;
    uint32_t linked = 0;
    if (split->m_Tree) {
        LinkTreeLeaves(split->Root(), h, e, extent, &linked);
    } else {
        // Without a tree the table order is used, and `linked` is left at the index of the
        // sub-entity that failed.
        for (; linked < split->m_SubCount; ++linked)
            if (!LinkSub(split->Sub(linked), h, e, extent)) break;
    }
    // Both branches above fall through to here on failure too. An early return would leave the
    // depth raised for entities linked later.
    --s_LinkDepth;
    if (!KWGeoLinkHasFailed()) return;
    // Rejected: the sub-entities linked before the failing one (which undid its own
    // link) and the parts are unlinked now, as nothing unlinks a rejected entity later.
    if (split->m_Tree) UnlinkTreeLeaves(split->Root(), h, e, &linked);
    else
        for (uint32_t i = 0; i < linked; ++i) split->Sub(i)->Unlink(h, e);
    KWGeoBaseEntity::BaseUnlink(self, h, e);
}

// Table order serves for both forms, since the link check made sure that a tree's leaves are the
// table's sub-entities, each once.
void SplitUnlink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    auto* split = reinterpret_cast<KWGeoSplitEntity*>(self);
    for (uint32_t i = 0; i < split->m_SubCount; ++i) split->Sub(i)->Unlink(h, e);
    KWGeoBaseEntity::BaseUnlink(self, h, e);
}

// ----- Drawing -----

// What a frustum walk does with each leaf it reaches: draw it or queue it.
using LeafAction = void (*)(KWGeoBaseEntity* sub, void* record, uint32_t flags);

void DrawLeaf(KWGeoBaseEntity* sub, void* record, uint32_t flags) { sub->Draw(record, flags); }
void QueueLeaf(KWGeoBaseEntity* sub, void* record, uint32_t flags) { sub->QueueDeferred(record, flags); }

// Walks a node group against the frustum: a node outside is skipped, a node wholly
// inside suppresses the tests below it (flag bit 0 tells the leaves).
void VisitGroup(const KWGeoSplitNode* group, void* records, int32_t mode, uint32_t flags, LeafAction leaf)
{
    // `mode` is the parent's result. INSIDE skips the box tests for this group and, passed down as
    // `r`, for all groups below it.
    const uint32_t n = GroupCount(group);
    for (uint32_t i = 0; i < n; ++i) {
        const KWGeoSplitNode& node = group[i];
        int32_t r = KW_FRUSTUM_INSIDE;
        if (mode != KW_FRUSTUM_INSIDE) {
            r = TestBoxInFrustum(node.Box());
            if (r == KW_FRUSTUM_OUTSIDE) continue;
        }
        // Built per node, so a node wholly inside sets bit 0 for its own subtree but not for its
        // siblings. SplitDraw reads that bit as leave to skip its box test.
        const uint32_t f = flags | (r == KW_FRUSTUM_INSIDE ? 1u : 0u);
        if (node.IsInner()) {
            VisitGroup(reinterpret_cast<const KWGeoSplitNode*>(node.TargetAddress()), records, r, f, leaf);
        } else {
            auto* sub = reinterpret_cast<KWGeoBaseEntity*>(node.TargetAddress());
            leaf(sub, sub->LeafRecord(records), f);
        }
    }
}

void SplitDraw(KWGeoCommonObject* self, void* records, uint32_t flags)
{
    auto* split = reinterpret_cast<KWGeoSplitEntity*>(self);
    const bool untested = (split->m_Entity.m_Flags & KWGeoBaseEntity::kFlagNoFrustumTests) != 0;
    // Bit 0 says that a caller has already found this entity inside the frustum, so its own box
    // need not be tested again.
    if (!(flags & 1) && !untested && TestBoxInFrustum(split->m_Entity.m_Box) == KW_FRUSTUM_OUTSIDE) return;
    if (split->m_Tree) {
        // An entity flagged against frustum tests starts as INSIDE, so all its leaves are drawn
        // and receive bit 0. Otherwise CROSSING makes the root group's nodes be tested.
        VisitGroup(split->Root(), records, untested ? KW_FRUSTUM_INSIDE : KW_FRUSTUM_CROSSING, flags, &DrawLeaf);
        return;
    }
    for (uint32_t i = 0; i < split->m_SubCount; ++i) {
        KWGeoBaseEntity* sub = split->Sub(i);
        // No box of the sub-entity was tested here, so the flags go on unchanged.
        sub->Draw(sub->LeafRecord(records), flags);
    }
}

// Unlike SplitDraw this does not test the entity's own box; only the tree nodes, if present, cull.
void SplitQueueDeferred(KWGeoBaseEntity* self, void* records, uint32_t flags)
{
    KWGeoSplitEntity* split = AsSplit(self);
    const bool untested = (self->m_Flags & KWGeoBaseEntity::kFlagNoFrustumTests) != 0;
    if (split->m_Tree) {
        VisitGroup(split->Root(), records, untested ? KW_FRUSTUM_INSIDE : KW_FRUSTUM_CROSSING, flags, &QueueLeaf);
        return;
    }
    for (uint32_t i = 0; i < split->m_SubCount; ++i) {
        KWGeoBaseEntity* sub = split->Sub(i);
        sub->QueueDeferred(sub->LeafRecord(records), flags);
    }
}

uint32_t SplitWalk(KWGeoBaseEntity* self, KWEntityWalkFn callback, void* records)
{
    KWGeoSplitEntity* split = AsSplit(self);
    // The split entity is reported before its sub-entities and with a null record, so the callback
    // must accept null. The results are ORed together and no value ends the walk early.
    uint32_t r = callback(self, nullptr);
    for (uint32_t i = 0; i < split->m_SubCount; ++i) {
        KWGeoBaseEntity* sub = split->Sub(i);
        r |= sub->Walk(callback, sub->LeafRecord(records));
    }
    return r;
}

// ----- Queries -----

uint32_t SplitRayCast(KWGeoBaseEntity* self, KWRayQuery* q, void* records, uint32_t)
{
    KWGeoSplitEntity* split = AsSplit(self);
    // The query bounds are compared with the split's box and the sub-entities' boxes as they
    // stand, so all must be in the same space.
    if (!q->m_LocalBounds.Overlaps(self->m_Box)) return 0;
    uint32_t r = 0;
    for (uint32_t i = 0; i < split->m_SubCount; ++i) {
        KWGeoBaseEntity* sub = split->Sub(i);
        if (!q->m_LocalBounds.Overlaps(sub->m_Box)) continue;
        const int32_t treeOffset = int32_t(sub->m_Kind68[0]);
        if (treeOffset) {
            // The offset counts from its own field, so the field's address is the base; zero means
            // there is no tree.
            const auto* tree = reinterpret_cast<const uint8_t*>(&sub->m_Kind68[0]) + treeOffset;
            // A sub-entity whose face tree is missed is passed over without the full DoRayCast.
            if (!RayCastFaceTree(tree, q)) continue;
        }
        r |= sub->DoRayCast(q, sub->LeafRecord(records), 1);
        // Unless the query wants only the first hit, the remaining sub-entities are tried as well
        // and their result bits are merged.
        if (r && q->m_StopAtFirstHit) break;
    }
    return r;
}

// Tests a vertical line at the query's x and z, from m_Lower to m_Upper, against the node's box;
// touching counts. A node spanning y 0 to 3 holds a column from 2 to 10 but not one from 4 to 10.
bool NodeHoldsColumn(const KWGeoSplitNode& node, const KWShadowCastQuery* q)
{
    const float x = q->m_Position.x, z = q->m_Position.z;
    return x >= node.m_Min[0] && x <= node.m_Max[0] && z >= node.m_Min[2] && z <= node.m_Max[2] &&
           node.m_Max[1] >= q->m_Lower && node.m_Min[1] <= q->m_Upper;
}

// Fixed storage on the stack for the leaves under one query, filled completely before a shadow is
// cast on any of them.
struct ShadowLeaves {
    KWGeoBaseEntity* leaves[KWGeoSplitEntity::kMaxShadowLeaves];
    uint32_t count = 0;
};

// Skipping an inner node skips its whole subtree, so a node's box must enclose everything below
// it.
void CollectShadowLeaves(const KWGeoSplitNode* group, const KWShadowCastQuery* q, ShadowLeaves& out)
{
    const uint32_t n = GroupCount(group);
    // The group's leaves first, in node order; then the child groups of its inner nodes.
    for (uint32_t i = 0; i < n; ++i) {
        const KWGeoSplitNode& node = group[i];
        if (node.IsInner() || !NodeHoldsColumn(node, q)) continue;
        // Once the list is full, further leaves are dropped without a report. Taking a group's own
        // leaves before its child groups decides which ones are kept.
        if (out.count >= KWGeoSplitEntity::kMaxShadowLeaves) return;
        out.leaves[out.count++] = reinterpret_cast<KWGeoBaseEntity*>(node.TargetAddress());
    }
    for (uint32_t i = 0; i < n; ++i) {
        const KWGeoSplitNode& node = group[i];
        if (!node.IsInner() || !NodeHoldsColumn(node, q)) continue;
        if (out.count >= KWGeoSplitEntity::kMaxShadowLeaves) return;
        CollectShadowLeaves(reinterpret_cast<const KWGeoSplitNode*>(node.TargetAddress()), q, out);
    }
}

// Returns 0 whether or not a leaf was found. Without a tree every sub-entity is asked, with
// neither the column test nor the leaf limit.
uint32_t SplitShadowCast(KWGeoBaseEntity* self, KWShadowCastQuery* q)
{
    KWGeoSplitEntity* split = AsSplit(self);
    if (split->m_Tree) {
        ShadowLeaves found;
        CollectShadowLeaves(split->Root(), q, found);
        for (uint32_t i = 0; i < found.count; ++i) found.leaves[i]->DoShadowCast(q);
        return 0;
    }
    for (uint32_t i = 0; i < split->m_SubCount; ++i) split->Sub(i)->DoShadowCast(q);
    return 0;
}

// Moves the entity's sphere centre by the list's matrix and compares squared distances, which
// avoids a square root. Radii 2 and 3 reach each other up to a squared distance of 25, inclusive.
// The radius is not scaled by the matrix.
bool SphereReaches(const KWGeoBaseEntity* e, const KWCollisionList* l)
{
    KWVector centre{e->m_Sphere[0], e->m_Sphere[1], e->m_Sphere[2], 1.0f}, world;
    Vec3Transform(&world, &centre, &l->m_Matrix);
    const float dx = world.x - l->m_QueryCentre.x, dy = world.y - l->m_QueryCentre.y,
                dz = world.z - l->m_QueryCentre.z;
    const float reach = e->m_Sphere[3] + l->m_QueryRadius;
    return dx * dx + dy * dy + dz * dz <= reach * reach;
}

// One body serves both gather operations, with the template argument choosing the call at compile
// time. Bit 0 of the flags turns off all sphere tests here, bit 1 only the test of this entity's
// own sphere.
template <bool Second>
bool SplitCandidates(KWGeoBaseEntity* self, KWCollisionList* l, void* records, uint32_t flags, uint32_t extra)
{
    KWGeoSplitEntity* split = AsSplit(self);
    if (!(flags & 3) && !SphereReaches(self, l)) return false;
    bool r = false;
    for (uint32_t i = 0; i < split->m_SubCount; ++i) {
        KWGeoBaseEntity* sub = split->Sub(i);
        if (!(flags & 1) && !SphereReaches(sub, l)) continue;
        void* record = sub->LeafRecord(records);
        // Bit 1 is added because the sub-entity's sphere was either tested just above or excused
        // by bit 0, so a nested split entity need not repeat it. The |= does not short-circuit:
        // every sub-entity in reach is gathered even after one has returned true.
        r |= Second ? sub->GatherCollisionCandidates2(l, record, flags | 2, extra)
                    : sub->GatherCollisionCandidates(l, record, flags | 2, extra);
    }
    return r;
}

uint32_t SplitSurfaceCount(KWGeoBaseEntity* self)
{
    KWGeoSplitEntity* split = AsSplit(self);
    uint32_t n = 0;
    for (uint32_t i = 0; i < split->m_SubCount; ++i) n += split->Sub(i)->GetSurfaceCount();
    return n;
}

void SplitGatherInstances(KWGeoBaseEntity* self, KWEntityInstanceList* list, void* records)
{
    KWGeoSplitEntity* split = AsSplit(self);
    // Without the flag the whole entity is added as one instance with its full set of records.
    // With it each sub-entity adds itself, and nested split entities divide further because they
    // read the same list flag.
    if (!(list->m_Flags & KWEntityInstanceList::kSplitIntoLeaves)) {
        list->Add(self, records);
        return;
    }
    for (uint32_t i = 0; i < split->m_SubCount; ++i) {
        KWGeoBaseEntity* sub = split->Sub(i);
        sub->GatherInstances(list, sub->LeafRecord(records));
    }
}

uint32_t SplitAssignIndex(KWGeoBaseEntity* self, uint32_t* counter)
{
    // A non-zero count doubles as the mark that indices were given out, so a repeated call returns
    // it and leaves the counter alone.
    if (self->m_LeafCount) return self->m_LeafCount;
    KWGeoSplitEntity* split = AsSplit(self);
    uint32_t n = 0;
    for (uint32_t i = 0; i < split->m_SubCount; ++i) n += split->Sub(i)->AssignIndex(counter);
    self->m_LeafCount = uint16_t(n);
    return n;
}

}  // namespace

// The table is filled by position, so its entries must stay in the order of KWGeoEntityOps; the
// inner braces are the common operations.
const KWGeoEntityOps KWGeoSplitEntity::s_Ops = {
    {&SplitLink, &SplitUnlink, &SplitDraw, &KWGeoBaseEntity::BaseGetData},
    &KWGeoBaseEntity::BaseGetVertexBuffer,
    &KWGeoBaseEntity::BaseReleaseVertexBuffer,
    &SplitQueueDeferred,
    &SplitWalk,
    &SplitRayCast,
    &SplitShadowCast,
    &SplitCandidates<false>,
    &SplitCandidates<true>,
    &SplitSurfaceCount,
    &SplitGatherInstances,
    &SplitAssignIndex,
};
// 96 is the struct's size with one slot of m_Subs. CheckSplit asks for only 92 bytes plus the
// slots in use, so an empty entity may be shorter.
const KWClassRecord KWGeoSplitEntity::s_Class = {&KWGeoBaseEntity::s_Class, "KWGeoSplitEntity", 96, nullptr,
                                                 &KWGeoSplitEntity::s_Ops};

bool KWGeoSplitEntity::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}
