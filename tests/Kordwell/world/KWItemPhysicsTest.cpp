/*
 * Tests item physics objects: the default answers of the base class, the update gate on a
 * suspended physics, and the routing of contact notices. A RecordingPhysics is handed to a KWItem,
 * which drives it through UpdatePhysics and frees it on deletion. For contacts, a second
 * RecordingPhysics sends the notice, and the test checks whether the partner on the offering item
 * heard it. The tests end with an empty-heap check, so ownership is tested along with behaviour.
 */
#include <gtest/gtest.h>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWItemPhysicsExt.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "tests/support/engine/HeapWalker.h"

namespace {

// Counts its updates and remembers the contacts passed to it.
class RecordingPhysics : public KWItemPhysicsExt {
public:
    bool Update() override
    {
        ++m_Updates;
        return true;
    }
    void OnContact(KWItemPhysics* other, const KWContact& contact) override
    {
        ++m_Contacts;
        m_pFrom = other;
        m_pContact = &contact;
    }
    int m_Updates = 0;
    int m_Contacts = 0;
    KWItemPhysics* m_pFrom = nullptr;
    // Kept for comparing addresses only. The contact is a local of the sending loop, so this
    // pointer dangles once that iteration ends and must not be read through.
    const KWContact* m_pContact = nullptr;
};

using ItemPhysics = TestHeapFixture;

}  // namespace

TEST_F(ItemPhysics, BaseSlotsAnswerNeutralValues)
{
    auto* ext = static_cast<KWItemPhysicsExt*>(KWItemPhysicsExt::s_Class.Create());
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->GetClass(), &KWItemPhysicsExt::s_Class);
    EXPECT_TRUE(ext->GetClass()->IsKindOf(&KWItemPhysics::s_Class));
    EXPECT_EQ(ext->m_pOwner, nullptr);
    EXPECT_EQ(ext->m_Flags, 0);
    EXPECT_EQ(ext->m_Flags2, 0);
    EXPECT_EQ(ext->m_Motion.x + ext->m_Motion.y + ext->m_Motion.z + ext->m_Motion.w, 0.0f);
    EXPECT_EQ(ext->m_Turn.x + ext->m_Turn.y + ext->m_Turn.z + ext->m_Turn.w, 0.0f);
    EXPECT_EQ(ext->m_ExtWord, 0);
    EXPECT_EQ(ext->m_ExtCount, 0);
    EXPECT_TRUE(ext->Update());
    EXPECT_TRUE(ext->Prepare());
    EXPECT_TRUE(ext->Move());
    EXPECT_EQ(ext->GetRadius(), 0.0f);
    EXPECT_EQ(ext->Reserved18(), 0);
    EXPECT_FALSE(ext->IsInactive());
    EXPECT_FALSE(ext->FillContact(nullptr));
    EXPECT_FALSE(ext->GetBoundingShape(nullptr));
    EXPECT_EQ(ext->GetShapeCount(), 0u);
    EXPECT_EQ(ext->GetBoundsRadius(), 0.0f);
    // Filled with non-zero values first, so the zeros checked below must have been written by
    // GetVelocity rather than left over.
    KWVector v{1, 2, 3, 4};
    ext->GetVelocity(&v);
    EXPECT_EQ(v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0, true);
    v = {1, 2, 3, 4};
    ext->GetBoundsCentre(&v);
    EXPECT_EQ(v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0, true);
    delete ext;

    auto* base = static_cast<KWItemPhysics*>(KWItemPhysics::s_Class.Create());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetClass()->m_Parent, nullptr);
    delete base;
    EXPECT_TRUE(HeapIsEmpty());
}

TEST_F(ItemPhysics, SuspendedPhysicsIsNotUpdatedUntilTheFlagClears)
{
    auto* item = static_cast<KWItem*>(KWItem::Create());
    auto* physics = new RecordingPhysics;
    EXPECT_EQ(item->SetPhysics(physics), physics);
    EXPECT_EQ(physics->m_pOwner, item);
    item->UpdatePhysics();
    // The first update counted 1. The two calls made while the flag is set add nothing, and the
    // one after it clears brings the count to 2.
    physics->m_Flags |= KWItemPhysics::FLAG_SUSPENDED;
    item->UpdatePhysics();
    item->UpdatePhysics();
    EXPECT_EQ(physics->m_Updates, 1);
    physics->m_Flags &= ~KWItemPhysics::FLAG_SUSPENDED;
    item->UpdatePhysics();
    EXPECT_EQ(physics->m_Updates, 2);
    delete item;  // deletes its physics
    EXPECT_TRUE(HeapIsEmpty());
}

// Who hears about a contact: the physics of the item that offered the mesh, directly
// or through one of its animators; nobody for other placements or items without physics.
TEST_F(ItemPhysics, NotifyContactReachesTheOfferingItemsPhysics)
{
    auto* withPhysics = static_cast<KWItem*>(KWItem::Create());
    auto* partner = new RecordingPhysics;
    withPhysics->SetPhysics(partner);
    auto* animator = new KWItemAnimator;
    withPhysics->AddAnimator(animator);
    auto* bare = static_cast<KWItem*>(KWItem::Create());
    auto* bareAnimator = new KWItemAnimator;
    bare->AddAnimator(bareAnimator);
    auto* orphanAnimator = new KWItemAnimator;  // no parent item
    auto* plain = new KWPlacementItem;

    struct Case {
        const char* what;
        KWPlacementItem* offering;
        int heard;
    } cases[] = {
        {"animator of an item with physics", animator, 1},
        {"the item itself", withPhysics, 1},
        {"animator of an item without physics", bareAnimator, 0},
        {"animator without an item", orphanAnimator, 0},
        {"plain placement", plain, 0},
        {"no placement", nullptr, 0},
    };
    // The sender needs no item of its own: the receiver is found from the contact's candidate.
    RecordingPhysics self;
    for (const Case& c : cases) {
        KWCollisionCandidate candidate{};
        candidate.m_pOfferingPlacement = c.offering;
        KWContact contact{};
        contact.m_pCandidate = &candidate;
        // The cases share one partner, so its count starts again from 0; otherwise the second case
        // would read 2 instead of 1.
        partner->m_Contacts = 0;
        self.NotifyContact(contact);
        EXPECT_EQ(partner->m_Contacts, c.heard) << c.what;
        // The recorded pointers are not reset between cases, so after a case nobody hears they
        // still hold an earlier sender and contact.
        if (c.heard) {
            EXPECT_EQ(partner->m_pFrom, &self) << c.what;
            EXPECT_EQ(partner->m_pContact, &contact) << c.what;
        }
    }
    // Only nodes without a parent are deleted one by one. The two items take their own animators
    // with them, and withPhysics also takes partner.
    delete plain;
    delete orphanAnimator;
    delete bare;
    delete withPhysics;
    EXPECT_TRUE(HeapIsEmpty());
}
