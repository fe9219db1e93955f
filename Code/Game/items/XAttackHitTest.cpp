/*
 * Builds an attack's collision volume and finds the hittable items it overlaps. Begin arms the
 * test; Update makes the frame's volume and calls TestAllItems, which filters items with Skips,
 * tests the rest through TestItem or SweepBones and gives each hit to HandOverToItem. These steps
 * share m_Shape: whichever method set it last decides what TestItemShapes compares. Begin resets
 * the state, so SetBoneSweep and SetStartFromMarker have to come after it.
 */
#include "Code/Game/items/XAttackHitTest.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Hittable.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"

#include <cmath>
#include <initializer_list>

uint16_t XAttackHitTest::s_Sequence = 0;

namespace {

// The item query that answers an item's collision shape records.
constexpr HashCode kShapeQuery = 0x10000010;
// Radii and lifetimes below this count as none. The form !(x >= kTiny) also turns away NaN, which
// x < kTiny would let through.
constexpr float kTiny = 0.001f;

KWVector Centre(const KWCollisionShape& shape)
{
    KWVector c;
    shape.GetCentre(&c);
    return c;
}

KWVector Sub(const KWVector& a, const KWVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

float LengthSq(const KWVector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

int32_t Category(const XItem* item) { return item ? item->m_HandlerWords[0] : -1; }

}  // namespace

XAttackHitTest* XAttackHitTest::ItemHitTest(const XItem* item)
{
    KWItemHandler* h = item ? item->m_pHandler : nullptr;
    return IsKindOf(h, &XItemHandler_Hittable::s_Class) ? &static_cast<XItemHandler_Hittable*>(h)->m_HitTest : nullptr;
}

void XAttackHitTest::Reset()
{
    m_Shape = KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.0f);
    m_pAttacker = m_pIgnored = m_pHitItem = nullptr;
    m_pBoneSource = nullptr;
    m_PreviousCentre = m_StartPoint = {0, 0, 0, 0};
    m_Lifetime = m_StartReach = m_BoneRadius = m_BoneReach = 0.0f;
    m_Marker = 0xFFFFFFFFu;
    m_BoneCount = 0;
    m_Flags = 0;
    m_PartHit = 0;
    m_BoneMode = m_BoneOptions = 0;
}

int32_t XAttackHitTest::Begin(HashCode marker, float lifetime, XItem* attacker, XItem* ignored, uint32_t flags)
{
    Reset();
    // Taken before the marker check, so a call that returns -1 still uses up a number. Reset
    // leaves m_Sequence alone, so a victim's test keeps the number of the attack that hit it last.
    m_Sequence = s_Sequence++;
    if (marker == 0xFFFFFFFFu) return -1;
    m_Marker = marker;
    // Update tests before it subtracts, so the floor of 1 gives even an attack of length 0 one
    // test at a frame factor of 1.
    m_Lifetime = lifetime < 1.0f ? 1.0f : lifetime;
    m_pAttacker = attacker;
    m_pIgnored = ignored;
    m_Flags = flags;
    m_PartHit = 0;
    return 0;
}

int32_t XAttackHitTest::BeginFromRecord(const XItemHandlerEvent& record, XItem* attacker)
{
    return Begin(record.Arg(0), 2.0f * float(record.LengthInFrames()), attacker, nullptr, 0);
}

void XAttackHitTest::SetBoneSweep(XAttackBoneSource* source, float radius, float reach, int32_t count, uint8_t mode,
                                  uint8_t options)
{
    if (!source || !(radius >= kTiny) || count <= 0) return;
    m_pBoneSource = source;
    m_BoneRadius = radius;
    m_BoneReach = reach;
    m_BoneCount = count;
    m_BoneMode = mode;
    m_BoneOptions = options;
    m_Lifetime = 1.0f;
    m_Flags |= FLAG_BONES;
}

void XAttackHitTest::SetStartFromMarker(HashCode marker)
{
    KWLocatorRecord record{};
    if (!m_pAttacker || m_pAttacker->GetLocator(marker, &record, 0, nullptr) == 0) return;
    m_StartPoint = record.m_Position;
    // SpheresApart reads this as a squared radius: a size of 9 and the item's 2 make a limit of 11
    // on the squared distance.
    m_StartReach = record.m_Size[0];
    m_Flags |= FLAG_REACH;
}

void XAttackHitTest::MakeSweep()
{
    if (!(m_Flags & FLAG_SWEEP) || !m_Shape.IsType(KWShapeType::Sphere)) return;
    const KWVector centre = Centre(m_Shape);
    // The capsule runs from the present centre back to the previous one. With radius 1 and centres
    // at x = 2, then x = 5, it also covers x = 3.5, which lies in neither sphere.
    m_Shape = KWCollisionShape::MakeCapsule(centre, Sub(m_PreviousCentre, centre), m_Shape.GetSphereRadius());
}

bool XAttackHitTest::TestSphere(const KWVector& centre, float radius, XItem* item)
{
    m_Shape = KWCollisionShape::MakeSphere(centre, radius);
    return item ? TestItem(item) : TestAllItems();
}

bool XAttackHitTest::TestSegment(const KWVector& start, const KWVector& end, float radius, XItem* item)
{
    const KWVector axis = Sub(end, start);
    m_Shape = KWCollisionShape::MakeCapsule(start, axis, radius);
    m_StartPoint = {start.x + axis.x * 0.5f, start.y + axis.y * 0.5f, start.z + axis.z * 0.5f, 0.0f};
    // Squared reach around the midpoint: radius 1 and length 4 give 1 + 0.5 * 16 = 9. Skips reads
    // it only under FLAG_REACH.
    m_StartReach = radius * radius + 0.5f * LengthSq(axis);
    return item ? TestItem(item) : TestAllItems();
}

void XAttackHitTest::TestShapeAt(const KWVector& offset, const KWCollisionShape& shape)
{
    if (!(shape.GetSphereRadius() >= kTiny)) return;
    m_Shape = shape;
    const KWVector c = Centre(shape);
    const KWVector moved = {c.x + offset.x, c.y + offset.y, c.z + offset.z, 0.0f};
    m_Shape.SetCentre(moved);
    MakeSweep();
    TestAllItems();
    // The previous centre changes after the test because MakeSweep needs the old one. A shape
    // rejected at the top leaves it alone, so the next accepted call sweeps from the last accepted
    // position.
    m_Flags |= FLAG_SWEEP;
    m_PreviousCentre = moved;
}

void XAttackHitTest::HandOverToItem(XItem* item)
{
    XAttackHitTest* victim = ItemHitTest(item);
    if (!victim) return;
    *victim = *this;
    // The copy comes first so that the victim's test already holds this attack, m_PartHit
    // included, when OnHit runs. The cast holds because ItemHitTest returns a test only for a
    // handler of this class.
    static_cast<XItemHandler_Hittable*>(item->m_pHandler)->OnHit();
    m_pHitItem = item;
}

bool XAttackHitTest::Update()
{
    if (!m_pAttacker || !(m_Lifetime >= kTiny)) {
        m_Flags = 0;
        m_Lifetime = 0.0f;
        m_Marker = 0xFFFFFFFFu;
        return false;
    }
    const bool marker = !(m_Flags & FLAG_BONES);
    KWVector markerCentre{0, 0, 0, 0};
    if (marker) {
        if (m_Marker == 0xFFFFFFFFu) return false;
        KWLocatorRecord record{};
        // Without the marker the frame ends before the lifetime is reduced, and m_PreviousCentre
        // stays, so the next sweep starts where the marker was last found.
        if (m_pAttacker->GetLocator(m_Marker, &record, 0, nullptr) == 0) return false;
        m_Shape = KWCollisionShape::FromGeometry(record);
        if (!(m_Shape.GetSphereRadius() >= kTiny)) return false;
        markerCentre = Centre(m_Shape);
        MakeSweep();
    }
    const bool result = TestAllItems();
    m_Lifetime -= g_FrameRate.frameFactor;
    if (!(m_Lifetime >= kTiny)) {
        Reset();
    } else if (marker) {
        m_Flags |= FLAG_SWEEP;
        m_PreviousCentre = markerCentre;
    }
    return result;
}

bool XAttackHitTest::SpheresApart(const KWVector& a, float r2a, const KWVector& b, float r2b)
{
    if (r2a < kTiny) r2a = 2.0f;
    if (r2b < kTiny) r2b = 2.0f;
    const float r = r2a + r2b;
    const float dx = (a.x - b.x) * (a.x - b.x), dy = (a.y - b.y) * (a.y - b.y), dz = (a.z - b.z) * (a.z - b.z);
    return dx > r || dy > r || dz > r || dx + dy + dz > r;
}

bool XAttackHitTest::Skips(const XItem* item) const
{
    // FLAG_HIT_OWN lifts this check alone: an attacker of category 1 or 2 is still spared by the
    // side check below unless FLAG_FRIENDLY_FIRE is set as well.
    if (!(m_Flags & FLAG_HIT_OWN) && (item == m_pAttacker || item == m_pIgnored)) return true;
    const XAttackHitTest* own = ItemHitTest(item);
    if (!own || own->m_Sequence == m_Sequence) return true;
    const int32_t category = Category(item);
    if ((m_Flags & FLAG_SPARE_CHARACTERS) && category == kCategoryCharacter) return true;
    // The item's target sphere is its position with radius 0.
    if ((m_Flags & FLAG_REACH) && SpheresApart(item->m_Position, 0.0f, m_StartPoint, m_StartReach)) return true;
    if (!(m_Flags & FLAG_FRIENDLY_FIRE)) {
        for (int32_t side : {kCategoryCharacter, kCategoryPlayer})
            if (category == side && (Category(m_pAttacker) == side || Category(m_pIgnored) == side)) return true;
    }
    return false;
}

bool XAttackHitTest::TestAllItems()
{
    m_pHitItem = nullptr;
    bool result = false;
    KWList* list = g_GameItemEnv.GetGameList(kHittableList);
    KWListNode* next = nullptr;
    for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = next) {
        // The hit reaction may change the lists; the walk goes on from the node after.
        next = node->m_pNext;
        XItem* item = XItem::FromGameNode(node);
        if (!item || Skips(item)) continue;
        bool touched = false;
        if (m_Flags & FLAG_BONES)
            SweepBones(item, &touched);
        else
            touched = TestItem(item);
        if (touched) {
            HandOverToItem(item);
            result = true;
        }
    }
    return result;
}

// With FLAG_ALL_MARKERS each locator that answers m_Marker becomes m_Shape in turn, up to the
// first that overlaps, so a shape set by the caller is replaced. The sweeps share the one
// m_PreviousCentre; FLAG_NO_MARKER_SWEEP tests the shapes where they stand.
bool XAttackHitTest::TestItem(XItem* item)
{
    if (!(m_Flags & FLAG_ALL_MARKERS)) return TestItemShapes(item);
    if (!m_pAttacker) return false;
    GrowableArray<KWLocatorRecord> records(0, 4);
    m_pAttacker->GatherLocators(m_Marker, &records, 0);
    bool hit = false;
    for (const KWLocatorRecord& r : records) {
        m_Shape = KWCollisionShape::FromGeometry(r);
        if (!(m_Flags & FLAG_NO_MARKER_SWEEP)) MakeSweep();
        if (TestItemShapes(item)) {
            hit = true;
            break;
        }
    }
    records.FreeArrayStorage();
    return hit;
}

bool XAttackHitTest::TestItemShapes(XItem* item)
{
    if (!item) return false;
    GrowableArray<KWLocatorRecord> records(0, 4);
    item->GatherLocators(kShapeQuery, &records, 0);
    bool hit = false;
    for (const KWLocatorRecord& r : records) {
        if (KWCollisionShape::Overlaps(KWCollisionShape::FromGeometry(r), m_Shape)) {
            // The first overlapping record decides the part; a miss leaves the earlier value.
            // HandOverToItem then copies it to the victim.
            m_PartHit = int16_t(r.m_Id);
            hit = true;
            break;
        }
    }
    records.FreeArrayStorage();
    return hit;
}

bool XAttackHitTest::TestBoneSweep(XItem* item)
{
    bool touched = false;
    return SweepBones(item, &touched);
}

bool XAttackHitTest::SweepBones(XItem* item, bool* touched)
{
    XAttackBone* bones = nullptr;
    const int own = m_pBoneSource ? m_pBoneSource->GetBoneRecords(&bones) : 0;
    // Never more than the source's own records, whatever count the sweep was given.
    const int count = bones ? (m_BoneCount < own ? m_BoneCount : own) : 0;
    const KWVector reference = count ? m_pBoneSource->GetReferencePoint() : KWVector{0, 0, 0, 0};
    const XAttackBone* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        XAttackBone& bone = bones[i];
        // Reach is compared squared: with a reach of 3, a bone at squared distance 10 is marked
        // used and left out. It also never becomes the previous bone, so mode 1 joins its
        // neighbours within reach directly.
        if ((m_BoneOptions & BONE_REACH) && m_BoneReach > kTiny &&
            LengthSq(Sub(bone.m_Point, reference)) > m_BoneReach * m_BoneReach) {
            bone.m_Value = XAttackBoneSource::kUsed;
            continue;
        }
        bool hit = false;
        switch (m_BoneMode) {
        case 0: hit = TestSphere(bone.m_Point, m_BoneRadius, item); break;
        case 1:
            // Mode 1 tests the links between consecutive bones. The first bone only gives a start
            // point, so four bones make three segments, and a miss still moves the start on to the
            // next bone.
            if (previous) hit = TestSegment(previous->m_Point, bone.m_Point, m_BoneRadius, item);
            previous = &bone;
            break;
        case 2: hit = TestSegment(reference, bone.m_Point, m_BoneRadius, item); break;
        default: continue;
        }
        if (!hit) continue;
        *touched = true;
        if (m_BoneOptions & BONE_MARK_HIT) bone.m_Value = XAttackBoneSource::kUsed;
        if (!(m_BoneOptions & BONE_ALL)) return true;
    }
    return false;
}
