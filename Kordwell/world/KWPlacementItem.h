#pragma once
// KWPlacementItem: a node of the tree of everything placed in a level. It holds a local
// transform (Euler angles, rotation order, scale, position, or an attachment to a
// matrix owned by someone else), a cached world matrix with a validity mark, a parent,
// a child list, the geometry entry it shows, a bounding box and a render-state record.
// World matrices are computed lazily from the root down; a recomputed node ORs 0x80
// into the running matrix word it passes on, so its descendants recompute too.
#include "Kordwell/math/KWBox.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/math/KWEulerOrder.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoRef.h"

#include <cstddef>
#include <cstdint>

class KWItem;
class KWItemHandler;
class KWTextureSwapList;

// g_RenderPassFlags: bit 0 computes world matrices while walking, bit 1 draws, bit 2
// is set while the view draws its sorted buckets (items that only start effects then
// do nothing).
extern uint32_t g_RenderPassFlags;
constexpr uint32_t RENDER_PASS_SORTED_BUCKETS = 4;

class KWPlacementItem : public KWObject {
public:
    enum : uint16_t {
        FLAG_VISIBLE = 0x0001,
        FLAG_ACTIVE = 0x0002,
        FLAG_POST_UPDATE = 0x0004,
        FLAG_FRESH = 0x0008,
        FLAG_REMOVE = 0x0010,
        FLAG_PORTAL_CULL = 0x0040,  // the map renderer draws it only when its portal is visible
        FLAG_HELD = 0x0080,
        FLAG_FROZEN = 0x0200,
    };
    enum : uint8_t {
        XF_OWN = 0x01,
        XF_SCALE = 0x02,
        XF_ATTACHED = 0x04,
        XF_ATTACHED_UNDER_PARENT = 0x08,
        XF_DEFAULT = 0x10,
        XF_PRECOMPUTED = 0x20,
    };
    enum : uint8_t { STATE_BOUNDS_VALID = 0x02, STATE_COMPUTED = 0x04 };
    static constexpr uint32_t WORD_RECOMPUTED = 0x80;
    static constexpr int MAX_ROOT_DEPTH = 32;

    KWPlacementItem();
    // Deletes every child; frees the render-state blocks the node owns.
    virtual ~KWPlacementItem();
    virtual const KWClassRecord* GetClass() const;
    virtual const char* GetName() const;
    virtual int GetSize() const;
    virtual void Update() {}
    // Computes the world matrix when visible and the pass asks for it; draws nothing.
    virtual int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags);

    static void* Create();
    static const KWClassRecord s_Class;

    // True when the node is flagged for removal and not held.
    static bool IsRemovable(uint16_t flags) { return (flags & 0x90) == 0x10; }

    void SetPosition(const KWVector& v);
    void SetRotation(const KWVector& v);
    // All four floats; the world matrix is rebuilt on its next use.
    void SetScale(const KWVector& v);
    KWPlacementItem* GetRootItem();
    void InvalidateWorldMatrix(uint32_t flags);
    KWItem* FindParentItem();
    KWItemHandler* FindParentItemHandler();
    // Adding a node to itself stops the program.
    void AddChild(KWPlacementItem* child);

    // The update walk over a list: active nodes update; removable nodes are unlinked
    // from this node's children and deleted.
    void UpdateChildList(KWPlacementItem* first);
    int RenderPlacementList(const KWMatrix* matrix, const KWRenderState* state, uint32_t* matrixFlags,
                            KWPlacementItem* first);
    int Refresh();
    int RenderItemIfVisible(const KWMatrix* matrix, const KWRenderState* state);
    int RenderWithDefaults();

    // The node's own bounds (its bounds slot, in its own frame) merged with its children's.
    void RecomputeBounds(bool recurse);
    bool ComputeBoundsTree(KWBox* box, uint32_t flags);
    // Unless flags 0x02, source is first moved into the parent's frame; 0x01 merges.
    void TransformBounds(KWBox* source, KWBox* destination, uint32_t flags) const;
    // The bounds slot: animators answer; a plain node has none.
    virtual bool GetNodeBounds(KWBox* box, uint32_t flags);

    // The texture swap list held as the render state's value (flag 0x80), created empty
    // on first use and owned by the node; null when it cannot be created.
    KWTextureSwapList* GetTextureSwapList();
    // Draws with a swap list another object owns (flag 0x80); refused (false) while the
    // node owns a list of its own, which it frees with itself.
    bool ShareTextureSwapList(KWTextureSwapList* list);
    // Lets go of a shared list: only when the render state still holds that list and the
    // node does not own it.
    void UnshareTextureSwapList(const KWTextureSwapList* list);

    KWMatrix BuildLocalMatrix() const;
    void BuildMatrixWithOwnRotation(const KWMatrix& source, KWMatrix* out, uint32_t flags) const;
    const KWMatrix* GetWorldMatrix(const KWMatrix* parent, uint32_t* matrixFlags);
    void ComputeWorldMatrixFromRoot();

    KWPlacementItem* GetFirstChild() const { return FromListNode(m_Children.m_pFirst); }
    KWPlacementItem* GetNext() const { return FromListNode(m_ListNode.m_pNext); }
    static KWPlacementItem* FromListNode(KWListNode* node)
    {
        return node ? reinterpret_cast<KWPlacementItem*>(reinterpret_cast<char*>(node) -
                                                         offsetof(KWPlacementItem, m_ListNode))
                    : nullptr;
    }

    KWListNode m_ListNode;
    KWPlacementItem* m_pParent = nullptr;
    uint16_t m_Flags = 0x000b;
    KWList m_Children;
    KWGeoRef m_GeoRef;
    KWBox m_Bounds{};
    KWRenderState m_RenderState;
    uint8_t m_TransformFlags = XF_DEFAULT;
    uint8_t m_OwnedBlocks = 0;
    uint8_t m_WorldValid = 0;
    uint8_t m_StateBits = 0;
    KWEulerOrder m_RotationOrder = static_cast<KWEulerOrder>(4);
    const KWMatrix* m_pExternalMatrix = nullptr;
    KWMatrix m_WorldMatrix;
    KWVector m_Position{0, 0, 0, 0};
    KWVector m_Rotation{0, 0, 0, 0};
    KWVector m_Scale{1, 1, 1, 1};

protected:
    // Rotation, with the scale rule applied, and the translation row.
    KWMatrix BuildOwnMatrix() const;
};
