#pragma once
// Item-versus-item collision: once a frame every item of the physics list with a
// handler and a physics object gets one record; the records are ordered by x, nearby
// pairs are tested shape by shape, both handlers hear of each contact and the two items
// are pushed apart horizontally, the lighter one more.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItem;
class XItemHandler;

// One taking-part item of a pass. Lives in memory only (native pointers).
struct XItemCollisionRecord {
    // The handler's shape records; null when the item has exactly one, which is then
    // copied into m_Shape.
    const GrowableArray<KWLocatorRecord>* m_pShapes;
    KWLocatorRecord m_Shape;
    KWItem* m_pItem;
    XItemHandler* m_pHandler;
    KWVector m_Position;     // at gathering time
    KWVector m_Push;         // what this pass gave the item
    float m_Speed;           // of the physics' motion
    float m_Key;             // the position's x
    uint32_t m_CollisionFlags;
    uint32_t m_ListMask;     // the item's environment lists
    uint16_t m_Kind;
    uint16_t m_Extra;
    uint16_t m_Next;         // the next record in x order; kEnd ends
    uint16_t m_ShapeCount;

    static constexpr uint16_t kEnd = 0xFFFF;
};

class XItemCollision {
public:
    // Pairs are looked at within this x distance of each other and tested when their
    // positions are closer than kTestDistance.
    static constexpr float kWindow = 25.0f;
    static constexpr float kTestDistance = 5.0f;
    // The records the own buffer grows by when the scratch stack cannot hold a pass.
    static constexpr int kGrowStep = 128;

    // The whole pass of one frame.
    static void ResolveAll();
    // Every shape of A against every shape of B: both handlers hear of a contact, then
    // the items are pushed apart.
    static void TestPair(XItemCollisionRecord* a, XItemCollisionRecord* b);
    // The push of one contact between the two records.
    static void Respond(XItemCollisionRecord* a, XItemCollisionRecord* b, float radiusA, float radiusB, float depth,
                        const KWVector& vector);
    static int Weight(const XItemCollisionRecord& r);
    // The item's collision shape records (its shape query) into the array; their number.
    static int CountItemCollisionShapes(GrowableArray<KWLocatorRecord>* shapes, KWItem* item);
    // The same records in handler->m_Shapes, copied from the handler's last gather while
    // the item's placement and animation pose are what that gather read. Returns the count.
    static int GatherItemShapes(XItemHandler* handler, KWItem* item);
    // Frees the own buffer (level unload, tests).
    static void ReleaseBuffer();
    // Records the own buffer holds (0 while the scratch stack has served every pass).
    static int BufferCapacity() { return s_Capacity; }

private:
    static XItemCollisionRecord* s_pBuffer;
    static int s_Capacity;
};
