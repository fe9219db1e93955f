/*
 * Keeps a tree of placed nodes and turns their position, rotation and scale into world matrices
 * and bounds. Setters only clear m_WorldValid; GetWorldMatrix rebuilds the matrix on its next
 * call, and a flags word carried along the walk makes later nodes rebuild too. Bounds travel the
 * other way, each child's box passing through its local matrix into its parent's. A parent owns
 * its children, which the update walk and the destructor delete.
 */
#include "Kordwell/world/KWPlacementItem.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/render/KWTextureSwapList.h"
#include "Platform/Address32.h"
#include "Kordwell/world/KWItem.h"

#include <cmath>
#include <new>

// Bit 0 lets the base Render bring world matrices up to date; RenderWithDefaults sets it.
uint32_t g_RenderPassFlags = 0;

const KWClassRecord KWPlacementItem::s_Class = {nullptr, "KWPlacementItem", sizeof(KWPlacementItem),
                                                &KWPlacementItem::Create, nullptr};

KWPlacementItem::KWPlacementItem() : m_RenderState(KWRenderState::Default()), m_WorldMatrix(KWMatrix::Identity()) {}

KWPlacementItem::~KWPlacementItem()
{
    // The render state stores addresses whether or not the node owns them, so only the
    // m_OwnedBlocks bits decide what is freed; a shared swap list survives.
    if (m_OwnedBlocks & 1) MemFree(Platform::FromAddr32<void>(m_RenderState.texture));
    if (m_OwnedBlocks & 2) delete Platform::FromAddr32<KWTextureSwapList>(m_RenderState.value);
    // Children: read the next link before each delete.
    KWListNode* node = m_Children.m_pFirst;
    while (node) {
        KWListNode* next = node->m_pNext;
        KWPlacementItem* child = FromListNode(node);
        // With no parent, the child's destructor skips its own unlink and leaves the siblings
        // alone while this loop walks them.
        child->m_pParent = nullptr;
        child->m_ListNode = KWListNode();
        delete child;
        node = next;
    }
    m_Children = KWList();
    // Patch the neighbours only: a node in a list is removed with the list's own removal
    // before it is deleted directly.
    if (m_pParent) m_ListNode.Unlink();
}

const KWClassRecord* KWPlacementItem::GetClass() const { return &s_Class; }
const char* KWPlacementItem::GetName() const { return GetClass()->m_Name; }
int KWPlacementItem::GetSize() const { return GetClass()->m_InstanceSize; }

void* KWPlacementItem::Create()
{
    void* mem = MemAlloc(sizeof(KWPlacementItem));
    return mem ? new (mem) KWPlacementItem() : nullptr;
}

// The base node draws nothing and does not visit its children; it only refreshes its cached world
// matrix.
int KWPlacementItem::Render(const KWMatrix* parent, const KWRenderState*, uint32_t* matrixFlags)
{
    if ((m_Flags & FLAG_VISIBLE) && (g_RenderPassFlags & 1)) GetWorldMatrix(parent, matrixFlags);
    return 0;
}

void KWPlacementItem::SetPosition(const KWVector& v)
{
    m_Position = v;
    m_WorldValid = 0;
}

void KWPlacementItem::SetRotation(const KWVector& v)
{
    m_Rotation = v;
    m_WorldValid = 0;
}

void KWPlacementItem::SetScale(const KWVector& v)
{
    m_Scale = v;
    m_WorldValid = 0;
}

KWPlacementItem* KWPlacementItem::GetRootItem()
{
    KWPlacementItem* n = this;
    while (n->m_pParent) n = n->m_pParent;
    return n;
}

// Takes the same flags word that GetWorldMatrix fills, so a recomputation elsewhere can be passed
// on to this node's cache.
void KWPlacementItem::InvalidateWorldMatrix(uint32_t flags)
{
    if (flags & WORD_RECOMPUTED) m_WorldValid = 0;
}

KWItem* KWPlacementItem::FindParentItem()
{
    for (KWPlacementItem* n = m_pParent; n; n = n->m_pParent) {
        if (n->GetClass()->IsKindOf(&KWItem::s_Class)) return static_cast<KWItem*>(n);
    }
    return nullptr;
}

// Items without a handler are passed over, so the result may belong to a higher item than the one
// FindParentItem returns.
KWItemHandler* KWPlacementItem::FindParentItemHandler()
{
    for (KWPlacementItem* n = m_pParent; n; n = n->m_pParent) {
        if (n->GetClass()->IsKindOf(&KWItem::s_Class) && static_cast<KWItem*>(n)->m_pHandler)
            return static_cast<KWItem*>(n)->m_pHandler;
    }
    return nullptr;
}

void KWPlacementItem::AddChild(KWPlacementItem* child)
{
    // A node that was its own parent would make GetRootItem loop forever.
    if (child == this) KWFatal("KWPlacementItem::AddChild: a node cannot be its own child");
    child->m_pParent = this;
    child->m_WorldValid = 0;
    m_Children.AddTail(&child->m_ListNode);
}

// The walk starts at the given node, which must be in this node's child list because removal goes
// through m_Children.
void KWPlacementItem::UpdateChildList(KWPlacementItem* first)
{
    KWPlacementItem* node = first;
    while (node) {
        // Read before Update and the delete below, after which the node's link may be gone.
        KWPlacementItem* next = node->GetNext();
        if (node->m_Flags & FLAG_ACTIVE) {
            node->Update();
            node->m_Flags &= ~FLAG_FRESH;
        }
        // Tested after Update, so a node that marks itself removable there goes in the same pass;
        // inactive nodes are tested as well.
        if (IsRemovable(node->m_Flags)) {
            m_Children.Remove(&node->m_ListNode);
            node->m_pParent = nullptr;
            delete node;
        }
        node = next;
    }
}

int KWPlacementItem::RenderPlacementList(const KWMatrix* matrix, const KWRenderState* state, uint32_t* matrixFlags,
                                         KWPlacementItem* first)
{
    int result = 0;
    for (KWPlacementItem* n = first; n; n = n->GetNext()) {
        if (n->m_Flags & FLAG_VISIBLE) result |= n->Render(matrix, state, matrixFlags);
    }
    return result;
}

// The bounds step is not recursive: it uses the children's stored boxes as they stand.
int KWPlacementItem::Refresh()
{
    if (!(m_Flags & FLAG_ACTIVE)) return 0;
    Update();
    m_Flags &= ~FLAG_FRESH;
    RecomputeBounds(false);
    return 1;
}

int KWPlacementItem::RenderItemIfVisible(const KWMatrix* matrix, const KWRenderState* state)
{
    if (!(m_Flags & FLAG_VISIBLE)) return 0;
    uint32_t word = 0;
    int r = Render(matrix, state, &word);
    m_Flags &= ~FLAG_FRESH;
    return r;
}

int KWPlacementItem::RenderWithDefaults()
{
    static const KWRenderState s_Default = KWRenderState::Default();
    // Stays set after the call. Without bit 0 the base Render would leave the matrix untouched.
    g_RenderPassFlags = 1;
    const KWMatrix identity = KWMatrix::Identity();
    uint32_t word = 0;
    // An item's own render walk covers its animators.
    int r = GetClass()->IsKindOf(&KWItem::s_Class) ? static_cast<KWItem*>(this)->RenderItem(&identity, &s_Default)
                                                   : Render(&identity, &s_Default, &word);
    m_TransformFlags |= XF_PRECOMPUTED;
    return r;
}

bool KWPlacementItem::GetNodeBounds(KWBox* box, uint32_t flags)
{
    // Bit 0 means accumulate: the caller's box is kept. The base node has no extent of its own to
    // add.
    if (!(flags & 1)) *box = KWBox{};
    return false;
}

void KWPlacementItem::RecomputeBounds(bool recurse)
{
    GetNodeBounds(&m_Bounds, 0x02);
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext()) {
        // A child's box must be current before it is merged, so recursion finishes the lower
        // levels first.
        if (recurse) c->RecomputeBounds(true);
        m_Bounds.Union(c->m_Bounds.Transform(c->BuildLocalMatrix()));
    }
    m_StateBits |= STATE_BOUNDS_VALID;
}

bool KWPlacementItem::ComputeBoundsTree(KWBox* box, uint32_t flags)
{
    bool any = GetNodeBounds(box, flags);
    // Children always get the accumulate bit, otherwise each would overwrite the box gathered so
    // far. The |= does not short-circuit, so every child is visited even once any is true.
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext()) any |= c->ComputeBoundsTree(box, 0x01);
    return any;
}

// Bit 1 says the source is already transformed; otherwise it is changed in place. Bit 0 merges
// into the destination instead of replacing it.
void KWPlacementItem::TransformBounds(KWBox* source, KWBox* destination, uint32_t flags) const
{
    if (!(flags & 0x02)) *source = source->Transform(BuildLocalMatrix());
    if (flags & 0x01)
        destination->Union(*source);
    else
        *destination = *source;
}

KWTextureSwapList* KWPlacementItem::GetTextureSwapList()
{
    // This may be a list shared from elsewhere, in which case edits reach its other users too.
    if (m_RenderState.value) return Platform::FromAddr32<KWTextureSwapList>(m_RenderState.value);
    void* mem = MemAlloc(sizeof(KWTextureSwapList));
    if (!mem) {
        m_RenderState.flags &= ~0x0080;
        return nullptr;
    }
    auto* list = new (mem) KWTextureSwapList();
    m_RenderState.value = Platform::ToAddr32(list);
    m_RenderState.flags |= 0x0080;
    m_OwnedBlocks |= 2;
    return list;
}

bool KWPlacementItem::ShareTextureSwapList(KWTextureSwapList* list)
{
    // An owned list is never replaced, since its address is held only here and the destructor
    // could no longer delete it.
    if (!list || (m_OwnedBlocks & 2)) return false;
    m_RenderState.value = Platform::ToAddr32(list);
    m_RenderState.flags |= 0x0080;
    return true;
}

void KWPlacementItem::UnshareTextureSwapList(const KWTextureSwapList* list)
{
    // Only the list currently shared is dropped: after sharing A and then B, unsharing A changes
    // nothing.
    if (!list || (m_OwnedBlocks & 2) || m_RenderState.value != Platform::ToAddr32(list)) return;
    m_RenderState.value = 0;
    m_RenderState.flags &= uint16_t(~0x0080);
}

KWMatrix KWPlacementItem::BuildOwnMatrix() const
{
    KWMatrix r = KWMatrix::FromRotation(m_Rotation, m_RotationOrder);
    if (m_TransformFlags & XF_SCALE) {
        const float s[4] = {m_Scale.x, m_Scale.y, m_Scale.z, m_Scale.w};
        bool scaled = false;
        // One factor at least 0.001 away from 1 makes all four apply. Scales of 1.0005 on every
        // axis count as unscaled, while 1.01 on one axis triggers the multiply.
        for (float f : s) scaled |= std::fabs(f - 1.0f) >= 0.001f;
        if (scaled) {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) r.m[i][j] *= s[i];
        }
    }
    // Set after scaling, so the position is not scaled and the fourth row's product with w is
    // discarded.
    r.SetRow(3, {m_Position.x, m_Position.y, m_Position.z, 1.0f});
    return r;
}

KWMatrix KWPlacementItem::BuildLocalMatrix() const
{
    if (!(m_TransformFlags & XF_OWN)) return KWMatrix::Identity();
    KWMatrix r = BuildOwnMatrix();
    if ((m_TransformFlags & (XF_ATTACHED | XF_ATTACHED_UNDER_PARENT)) && m_pExternalMatrix) r = r * *m_pExternalMatrix;
    return r;
}

// Combines the source's position, and its axis scales when requested, with this node's rotation.
// The output is written before the source is read, so the two must be different matrices.
void KWPlacementItem::BuildMatrixWithOwnRotation(const KWMatrix& source, KWMatrix* out, uint32_t flags) const
{
    *out = KWMatrix::Identity();
    if ((m_TransformFlags & XF_SCALE) || (flags & 0x02)) {
        KWVector s = source.GetAxisScales();
        *out = KWMatrix::Scaling(s.x, s.y, s.z);
    }
    if (m_TransformFlags & XF_OWN) *out = KWMatrix::FromRotation(m_Rotation, m_RotationOrder) * *out;
    out->SetRow(3, source.GetRow(3));
}

const KWMatrix* KWPlacementItem::GetWorldMatrix(const KWMatrix* parent, uint32_t* matrixFlags)
{
    const uint8_t attached = m_TransformFlags & (XF_ATTACHED | XF_ATTACHED_UNDER_PARENT);
    // An attached node is never served from the cache, because its external matrix can change
    // without clearing m_WorldValid.
    if (m_WorldValid == 1 && !(*matrixFlags & WORD_RECOMPUTED) && !attached) {
        *matrixFlags |= m_TransformFlags & 0x0f;
        return &m_WorldMatrix;
    }
    if (!(m_TransformFlags & XF_OWN)) {
        m_WorldMatrix = *parent;
    } else {
        KWMatrix r = BuildOwnMatrix();
        if (!attached) {
            m_WorldMatrix = r * *parent;
        } else {
            // Points are row vectors, so the leftmost matrix applies first: own transform, then
            // external, then parent. A node with only XF_ATTACHED ignores the parent.
            if (m_pExternalMatrix) r = r * *m_pExternalMatrix;
            if (m_TransformFlags & XF_ATTACHED_UNDER_PARENT) r = r * *parent;
            m_WorldMatrix = r;
        }
    }
    m_StateBits |= STATE_COMPUTED;
    m_WorldValid = 1;
    *matrixFlags |= (m_TransformFlags & 0x0f) | WORD_RECOMPUTED;
    return &m_WorldMatrix;
}

void KWPlacementItem::ComputeWorldMatrixFromRoot()
{
    KWPlacementItem* chain[MAX_ROOT_DEPTH];
    int n = 0;
    for (KWPlacementItem* p = this; p; p = p->m_pParent) {
        // Checked before the store, so exactly MAX_ROOT_DEPTH nodes fit and a deeper tree returns
        // before any matrix is touched.
        if (n == MAX_ROOT_DEPTH) {
            // Hierarchies come partly from level data: compute nothing rather than
            // overrun the chain; the node keeps its cached matrix.
            KWLogWarning("KWPlacementItem::ComputeWorldMatrixFromRoot: hierarchy deeper than %d levels",
                         MAX_ROOT_DEPTH);
            return;
        }
        chain[n++] = p;
    }
    const KWMatrix identity = KWMatrix::Identity();
    const KWMatrix* parent = &identity;
    uint32_t word = 0;
    // The chain was filled from this node upward, so it is walked backwards: for root A, child B
    // and this node C it holds C, B, A, and A is computed first.
    for (int i = n - 1; i >= 0; --i) {
        KWPlacementItem* node = chain[i];
        const uint8_t wasValid = node->m_WorldValid;
        parent = node->GetWorldMatrix(parent, &word);
        // Stale nodes are marked stale again. Left valid, they would not raise WORD_RECOMPUTED in
        // the next walk, and descendants outside this chain would keep old matrices.
        if (!wasValid) node->m_WorldValid = 0;
    }
}
