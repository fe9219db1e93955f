// Character physics: made through its class record, and moving, falling and landing
// exactly as the game's base physics does.
#include "Code/Game/items/XItemPhysics_Character.h"

#include <gtest/gtest.h>

#include "tests/support/engine/ItemPhysicsTest.h"

using namespace TestSupport;

namespace {
using CharacterPhysicsTest = ItemPhysicsTest;
}

TEST_F(CharacterPhysicsTest, MadeByItsRecordAndMovesAsTheBase)
{
    auto* made = static_cast<KWItemPhysics*>(XItemPhysics_Character::s_Class.Create());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClass(), &XItemPhysics_Character::s_Class);
    EXPECT_TRUE(IsKindOf(made, &XItemPhysics::s_Class));
    EXPECT_TRUE(IsGamePhysics(made));
    EXPECT_TRUE(made->Prepare());
    delete made;

    // In one place on one floor (movers do not touch each other): a fall, a landing, a
    // walk with a step-limited move off the floor's edge.
    AddPlainFloor();
    XItemPhysics* base = AddMover({0, 2, 0, 1});
    XItemPhysics* character = AddMover<XItemPhysics_Character>({0, 2, 0, 1});
    for (int frame = 0; frame < 120; ++frame) {
        if (frame >= 60) {
            base->AddMoveVector({0, 0, 50, 0});
            character->AddMoveVector({0, 0, 50, 0});
        }
        Frame(base);
        Frame(character);
        const KWVector& a = base->m_pOwner->m_Position;
        const KWVector& b = character->m_pOwner->m_Position;
        ASSERT_EQ(b.x, a.x) << "frame " << frame;
        ASSERT_EQ(b.y, a.y) << "frame " << frame;
        ASSERT_EQ(b.z, a.z) << "frame " << frame;
        ASSERT_EQ(character->m_Flags2, base->m_Flags2) << "frame " << frame;
        ASSERT_EQ(character->m_FallSpeed, base->m_FallSpeed) << "frame " << frame;
        if (frame == 59) {
            EXPECT_TRUE(character->m_Flags2 & XItemPhysics::CONTACT_GROUND);
            EXPECT_NEAR(character->m_pOwner->m_Position.y, 0.5f, 0.01f);
        }
    }
    EXPECT_LT(character->m_pOwner->m_Position.y, 0.0f);  // walked off the edge
}
