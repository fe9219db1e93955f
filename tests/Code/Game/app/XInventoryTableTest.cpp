// The inventory tables: the rules of the pickup, upgrade and mission tables and the
// player's hooks, as one table of operations from a starting state; the stream form;
// missions and pickup operations.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudHealthBar.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "tests/support/InventoryDefinitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestSupport;

namespace {

// Each operation stands for the table method of the same name, called by the switch in the test
// below.
enum class Op { Add, AddPiece, Remove, RemovePiece, Set, CanAdd };

// One record to set up or to expect. What the value means depends on the item: a count for a plain
// pickup, a bit mask of pieces for a collection, a held mark for an upgrade, a state from 0 to 4
// for a mission.
struct Start {
    HashCode id;
    uint32_t value;
};

struct Case {
    const char* name;
    char table;  // 'p' pickups, 'u' upgrades, 'm' missions
    std::vector<Start> held;
    Op op;
    HashCode id;
    // An amount, a piece index or a new state, depending on the operation and the item; -1 in a
    // removal of a count or a mission means all of it.
    int32_t n;
    // As the cases use them: 0 is a piece index out of range, 1 is done, 2 an id without a
    // definition, 3 already at the maximum, 4 the maximum reached or the value cut to it, 5 not
    // held, and 6 the record is gone.
    int32_t result;
    std::vector<Start> after;  // the table's records afterwards, in order
};

// Gives each test a player whose three inventory tables read definitions built by hand. The tables
// are reached through their common base class where the rules are compared, and through their own
// classes where a hook or a query belongs to one of them.
class InventoryTables : public ::testing::Test {
protected:
    // The last two arguments of a pickup definition are its flags and its maximum. Flag 0x1 makes
    // it a collection, whose value holds one bit per piece; flag 0x2 lifts the maximum, so the 5
    // of 0x47000031 doesn't limit it.
    void SetUp() override
    {
        AddPickupDefinition(pickups, 0x47000001, 0, 500);     // scrap
        AddPickupDefinition(pickups, 0x47000018, 0, 1);
        AddPickupDefinition(pickups, 0x47000019, 0, 1);
        AddPickupDefinition(pickups, 0x4700001c, 0, 1);       // scrap doubler
        AddPickupDefinition(pickups, 0x47000030, 0x1, 16);    // a collection of 16 pieces
        AddPickupDefinition(pickups, 0x47000031, 0x2, 5);     // no maximum
        AddPickupDefinition(pickups, 0x47000003, 0, 4);       // health quarter
        // Ids end at 0x26, which leaves 0x48000099 free to serve as the unknown upgrade.
        for (HashCode id = 0x48000001; id <= 0x48000026; ++id) AddUpgradeDefinition(upgrades, id, 0);
        // The second id is the pickup that counts the mission's progress; the progress checks
        // below rely on scrap being the one for this mission.
        AddMissionDefinition(missions, 0x54000001, 0x47000001);
        AddMissionDefinition(missions, 0x54000002, 0x47000031);
        // Made through its class record: only its tables count here.
        player.reset(static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create()));
        // The tables work from these arrays themselves, so a definition added later in a test is
        // found without a second call.
        player->m_Pickups.SetDefinitions(&pickups);
        player->m_Upgrades.SetDefinitions(&upgrades);
        player->m_Missions.SetDefinitions(&missions);
    }

    // The three tables are different classes, so each branch is cast to the base to give the
    // conditional one type; the calls then run the rules of the table behind it.
    XInventoryTable& Table(char c)
    {
        return c == 'p' ? static_cast<XInventoryTable&>(player->m_Pickups)
             : c == 'u' ? static_cast<XInventoryTable&>(player->m_Upgrades)
                        : static_cast<XInventoryTable&>(player->m_Missions);
    }

    // Turns records into short texts that a failed comparison can print. The low byte of the id is
    // enough to tell them apart here: 0x47000001 with 500 becomes "1=500", and 0x48000022 with 1
    // becomes "34=1".
    static std::vector<std::string> Records(const XInventoryTable& t)
    {
        std::vector<std::string> out;
        for (int i = 0; i < t.GetRecordCount(); ++i)
            out.push_back(std::to_string(t.GetRecord(i).m_Id & 0xFF) + "=" + std::to_string(t.GetRecord(i).m_Value));
        return out;
    }
    // Must build the same text as the form above, since the two results are compared with each
    // other.
    static std::vector<std::string> Records(const std::vector<Start>& v)
    {
        std::vector<std::string> out;
        for (const Start& s : v) out.push_back(std::to_string(s.id & 0xFF) + "=" + std::to_string(s.value));
        return out;
    }

    GrowableArray<XPickupDefinition> pickups{0, 16};
    GrowableArray<XUpgradeDefinition> upgrades{0, 16};
    GrowableArray<XMissionDefinition> missions{0, 16};
    // Declared last and so destroyed first, while the definition arrays its tables point to still
    // exist.
    std::unique_ptr<XItemHandler_Player> player;
};

}  // namespace

TEST_F(InventoryTables, OperationsFromAStartingState)
{
    // Some values traced: a collection holding 12 has pieces 2 and 3, so removing piece 2 leaves 8
    // and removing piece 3 leaves 4. With 0x4700001c held, 5 scrap arrive as 10. With 0x47000019
    // held, 500 + 600 is cut at 1000 and not at 500. A mission at 3 that gets 3 more stops at 4.
    const Case cases[] = {
        {"scrap over its maximum", 'p', {}, Op::Add, 0x47000001, 600, 4, {{0x47000001, 500}}},
        {"scrap at its maximum", 'p', {{0x47000001, 500}}, Op::Add, 0x47000001, 10, 3, {{0x47000001, 500}}},
        {"scrap below its maximum", 'p', {{0x47000001, 100}}, Op::Add, 0x47000001, 10, 1, {{0x47000001, 110}}},
        {"scrap clamped", 'p', {{0x47000001, 495}}, Op::Add, 0x47000001, 10, 4, {{0x47000001, 500}}},
        {"0x47000019 lifts scrap to 1000", 'p', {{0x47000019, 1}, {0x47000001, 500}}, Op::Add, 0x47000001, 600, 4,
         {{0x47000019, 1}, {0x47000001, 1000}}},
        {"0x47000018 keeps 500", 'p', {{0x47000018, 1}, {0x47000001, 500}}, Op::Add, 0x47000001, 1, 3,
         {{0x47000018, 1}, {0x47000001, 500}}},
        {"0x4700001c doubles scrap", 'p', {{0x4700001c, 1}}, Op::Add, 0x47000001, 5, 1,
         {{0x4700001c, 1}, {0x47000001, 10}}},
        {"an amount of 0 adds one", 'p', {}, Op::Add, 0x47000001, 0, 1, {{0x47000001, 1}}},
        {"no maximum flag", 'p', {}, Op::Add, 0x47000031, 50, 1, {{0x47000031, 50}}},
        {"unknown pickup", 'p', {}, Op::Add, 0x47000099, 1, 2, {}},
        {"piece 32", 'p', {}, Op::AddPiece, 0x47000030, 32, 0, {}},
        {"piece beyond the maximum", 'p', {}, Op::AddPiece, 0x47000030, 16, 0, {}},
        {"piece 3", 'p', {}, Op::AddPiece, 0x47000030, 3, 1, {{0x47000030, 8}}},
        {"Add on a collection sets a piece", 'p', {{0x47000030, 1}}, Op::Add, 0x47000030, 2, 1, {{0x47000030, 5}}},
        {"remove everything", 'p', {{0x47000001, 40}}, Op::Remove, 0x47000001, -1, 6, {}},
        {"remove some", 'p', {{0x47000001, 40}}, Op::Remove, 0x47000001, 15, 1, {{0x47000001, 25}}},
        {"remove exactly all", 'p', {{0x47000001, 40}}, Op::Remove, 0x47000001, 40, 6, {}},
        {"remove an unheld id", 'p', {}, Op::Remove, 0x47000001, 1, 5, {}},
        {"remove a piece", 'p', {{0x47000030, 12}}, Op::Remove, 0x47000030, 2, 1, {{0x47000030, 8}}},
        {"Set clamps a held record", 'p', {{0x47000001, 1}}, Op::Set, 0x47000001, 900, 4, {{0x47000001, 500}}},
        {"Set appends unclamped", 'p', {}, Op::Set, 0x47000001, 900, 1, {{0x47000001, 900}}},
        {"CanAdd reaching the maximum", 'p', {{0x47000001, 490}}, Op::CanAdd, 0x47000001, 10, 4, {{0x47000001, 490}}},
        {"CanAdd below", 'p', {{0x47000001, 480}}, Op::CanAdd, 0x47000001, 10, 1, {{0x47000001, 480}}},
        {"CanAdd at the maximum", 'p', {{0x47000001, 500}}, Op::CanAdd, 0x47000001, 1, 3, {{0x47000001, 500}}},
        {"CanAdd without a maximum", 'p', {{0x47000031, 80}}, Op::CanAdd, 0x47000031, 10, 1, {{0x47000031, 80}}},
        {"CanAdd unknown", 'p', {}, Op::CanAdd, 0x47000099, 1, 2, {}},
        {"Set to exactly the maximum", 'p', {}, Op::Set, 0x47000001, 500, 4, {{0x47000001, 500}}},
        {"Set below the maximum", 'p', {{0x47000001, 7}}, Op::Set, 0x47000001, 20, 1, {{0x47000001, 20}}},
        {"Set unknown", 'p', {}, Op::Set, 0x47000099, 1, 2, {}},
        {"AddPiece on a count adds", 'p', {}, Op::AddPiece, 0x47000001, 7, 1, {{0x47000001, 7}}},
        {"piece -1", 'p', {}, Op::AddPiece, 0x47000030, -1, 0, {}},
        {"AddPiece unknown", 'p', {}, Op::AddPiece, 0x47000099, 1, 2, {}},
        {"remove piece 32", 'p', {{0x47000030, 1}}, Op::Remove, 0x47000030, 32, 0, {{0x47000030, 1}}},
        {"remove a piece not held", 'p', {}, Op::Remove, 0x47000030, 1, 5, {}},
        {"remove unknown", 'p', {}, Op::Remove, 0x47000099, 1, 2, {}},
        {"RemovePiece on a count removes", 'p', {{0x47000001, 40}}, Op::RemovePiece, 0x47000001, 15, 1, {{0x47000001, 25}}},
        {"RemovePiece of a piece", 'p', {{0x47000030, 12}}, Op::RemovePiece, 0x47000030, 3, 1, {{0x47000030, 4}}},
        {"RemovePiece unknown", 'p', {}, Op::RemovePiece, 0x47000099, 1, 2, {}},
        {"upgrade added", 'u', {}, Op::Add, 0x48000007, 1, 4, {{0x48000007, 1}}},
        {"upgrade held", 'u', {{0x48000007, 1}}, Op::Add, 0x48000007, 1, 3, {{0x48000007, 1}}},
        {"upgrade re-armed", 'u', {{0x48000007, 0}}, Op::Add, 0x48000007, 1, 1, {{0x48000007, 1}}},
        {"0x48000022 replaces 0x48000021", 'u', {{0x48000021, 1}, {0x48000023, 1}}, Op::Add, 0x48000022, 1, 4,
         {{0x48000022, 1}}},
        {"0x48000025 removes the four and itself", 'u', {{0x48000021, 1}}, Op::Add, 0x48000025, 1, 4, {}},
        {"weapon part brings its weapon", 'u', {}, Op::Add, 0x48000010, 1, 4, {{0x48000010, 1}, {0x48000009, 1}}},
        {"upgrade removed", 'u', {{0x48000007, 1}}, Op::Remove, 0x48000007, 1, 6, {}},
        {"upgrade kept by a zero removal", 'u', {{0x48000007, 1}}, Op::Remove, 0x48000007, 0, 1, {{0x48000007, 1}}},
        {"unknown upgrade", 'u', {}, Op::Add, 0x48000099, 1, 2, {}},
        {"mission Add 7 on a new record", 'm', {}, Op::Add, 0x54000001, 7, 4, {{0x54000001, 4}}},
        {"mission Add 2", 'm', {}, Op::Add, 0x54000001, 2, 1, {{0x54000001, 2}}},
        {"mission Add up to the cap", 'm', {{0x54000001, 3}}, Op::Add, 0x54000001, 3, 4, {{0x54000001, 4}}},
        {"mission at the cap", 'm', {{0x54000001, 4}}, Op::Add, 0x54000001, 1, 3, {{0x54000001, 4}}},
        {"mission Set 9 caps at 4", 'm', {{0x54000001, 1}}, Op::Set, 0x54000001, 9, 4, {{0x54000001, 4}}},
        {"mission Remove 1", 'm', {{0x54000001, 3}}, Op::Remove, 0x54000001, 1, 1, {{0x54000001, 2}}},
        {"mission CanAdd", 'm', {{0x54000001, 1}}, Op::CanAdd, 0x54000001, 3, 4, {{0x54000001, 1}}},
        {"mission CanAdd below the cap", 'm', {{0x54000001, 1}}, Op::CanAdd, 0x54000001, 2, 1, {{0x54000001, 1}}},
        {"mission CanAdd at the cap", 'm', {{0x54000001, 4}}, Op::CanAdd, 0x54000001, 1, 3, {{0x54000001, 4}}},
        {"mission Add 1 to an active one", 'm', {{0x54000001, 1}}, Op::Add, 0x54000001, 1, 1, {{0x54000001, 2}}},
        {"mission Add 0 adds one", 'm', {}, Op::Add, 0x54000001, 0, 1, {{0x54000001, 1}}},
        {"mission Add 4 on a new record", 'm', {}, Op::Add, 0x54000001, 4, 4, {{0x54000001, 4}}},
        {"mission Set 5 caps at 4", 'm', {{0x54000001, 1}}, Op::Set, 0x54000001, 5, 4, {{0x54000001, 4}}},
        {"mission Set 4 on a record is plain", 'm', {{0x54000001, 1}}, Op::Set, 0x54000001, 4, 1, {{0x54000001, 4}}},
        {"mission Set on a new record", 'm', {}, Op::Set, 0x54000001, 2, 1, {{0x54000001, 2}}},
        {"mission Set 4 on a new record", 'm', {}, Op::Set, 0x54000001, 4, 4, {{0x54000001, 4}}},
        {"mission Remove exactly all", 'm', {{0x54000001, 3}}, Op::Remove, 0x54000001, 3, 6, {}},
        {"mission Remove everything", 'm', {{0x54000001, 3}}, Op::Remove, 0x54000001, -1, 6, {}},
        {"mission Remove not held", 'm', {}, Op::Remove, 0x54000001, 1, 5, {}},
        {"unknown mission", 'm', {}, Op::Add, 0x54000099, 1, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XInventoryTable& t = Table(c.table);
        // All cases share one player, so the table is emptied to keep one case from feeding the
        // next.
        t.Clear();
        // Set appends a new record with the value as given, even 0 or one above the maximum, and
        // in the order listed, so the starting state is exactly what the case says.
        for (const Start& s : c.held) t.Set(s.id, int32_t(s.value));
        // No case expects -1, so an operation the switch doesn't handle would fail.
        int32_t result = -1;
        switch (c.op) {
        case Op::Add: result = t.Add(c.id, c.n); break;
        case Op::AddPiece: result = t.AddPiece(c.id, c.n); break;
        case Op::Remove: result = t.Remove(c.id, c.n); break;
        case Op::RemovePiece: result = t.RemovePiece(c.id, c.n); break;
        case Op::Set: result = t.Set(c.id, c.n); break;
        case Op::CanAdd: result = t.CanAdd(c.id, c.n); break;
        }
        EXPECT_EQ(result, c.result);
        // Compares the whole table in order, which also catches side effects: adding upgrade
        // 0x48000010 must append 0x48000009 after it, and adding 0x48000025 must leave nothing
        // behind.
        EXPECT_EQ(Records(t), Records(c.after));
    }
}

TEST_F(InventoryTables, QueriesAndHooks)
{
    XPlayerInventoryItemTable& p = player->m_Pickups;
    // Piece 3 is stored as bit 3, the value 8, yet both counts below must give 1 because they
    // count pieces and not the stored number.
    EXPECT_EQ(p.AddPiece(0x47000030, 3), 1);
    EXPECT_EQ(p.CountPieces(0x47000030), 1);
    EXPECT_EQ(p.GetCount(0x47000030), 1);
    EXPECT_TRUE(p.HasPiece(0x47000030, 3));
    EXPECT_FALSE(p.HasPiece(0x47000030, 2));
    EXPECT_TRUE(p.IsCollection(0x47000030));
    // An id without a definition has no maximum and gives -1; an upgrade is held once at most, and
    // a mission's state ends at 4.
    EXPECT_EQ(p.GetMaxCount(0x47000099), -1);
    EXPECT_EQ(player->m_Upgrades.GetMaxCount(0x48000001), 1);
    EXPECT_EQ(player->m_Missions.GetMaxCount(0x54000001), 4);

    // Health counts from the current player's hit points; the quarter pickup heals.
    player->m_Health = 5.0f;
    player->m_MaxHealth = 10.0f;
    // The count comes from the current player's health, not from a record, so it is 0 until there
    // is a current player.
    EXPECT_EQ(p.GetCount(0x47000003), 0);
    g_PlayerHandler = player.get();
    // A quarter of the maximum 10 is 2.5, and 5 holds two of them.
    EXPECT_EQ(p.GetCount(0x47000003), 2);
    p.Set(0x47000003, 1);
    // Setting the quarter pickup adds a quarter of the maximum to the health: 5 + 2.5.
    EXPECT_EQ(player->m_Health, 7.5f);
    // Both health pickups count whole quarters of the maximum; no maximum counts none.
    const struct {
        float health, maximum;
        HashCode id;
        int32_t count;
    } quarters[] = {{10.0f, 10.0f, 0x47000023, 4}, {9.9f, 10.0f, 0x47000003, 3}, {2.4f, 10.0f, 0x47000023, 0},
                    {5.0f, 0.0f, 0x47000003, 0},   {5.0f, -2.0f, 0x47000023, 0}};
    // Parts of a quarter are dropped: 9.9 / 2.5 is 3.96 and counts 3, and 2.4 counts 0. A maximum
    // of zero or less must give 0 and not reach the division.
    for (const auto& q : quarters) {
        player->m_Health = q.health;
        player->m_MaxHealth = q.maximum;
        EXPECT_EQ(p.GetCount(q.id), q.count) << q.health << "/" << q.maximum;
    }
    // The fixture destroys the player after the test, so the global must not keep pointing to it.
    g_PlayerHandler = nullptr;

    // Pieces are bits 0..31 of a collection item only; raw values as stored.
    p.Set(0x47000031, 8);
    // The value 8 has bit 3 set, but this item is a plain count, so it has no pieces.
    EXPECT_FALSE(p.HasPiece(0x47000031, 3));
    EXPECT_FALSE(p.HasPiece(0x47000030, -1));
    ASSERT_EQ(p.AddPiece(0x47000030, 0), 1);
    EXPECT_TRUE(p.HasPiece(0x47000030, 0));
    // Pieces 0 and 3 are both held at this point. Where a shift uses just the low five bits of its
    // count, as on x86, 32 would read as piece 0 and 35 as piece 3, so the range has to be checked
    // before the shift.
    EXPECT_FALSE(p.HasPiece(0x47000030, 32));
    EXPECT_FALSE(p.HasPiece(0x47000030, 35));
    EXPECT_EQ(p.GetRawValue(0x47000031), 8u);
    // An item with a definition but no record reads as 0.
    EXPECT_EQ(p.GetRawValue(0x47000018), 0u);
    // Asks about the definition and not about what is held; an unknown id is simply no collection.
    EXPECT_TRUE(p.IsCollectionDefinition(0x47000030));
    EXPECT_FALSE(p.IsCollectionDefinition(0x47000031));
    EXPECT_FALSE(p.IsCollectionDefinition(0x47000099));

    // The HUD hears scrap (the health bar's scrap slot pops up), and the keep-scrap toggle
    // refuses removals.
    XHud hud;
    // The hook reaches the bar through the global HUD, so both have to be linked before the scrap
    // is added.
    XHudHealthBar bar;
    hud.m_pHealthBar = &bar;
    g_Hud = &hud;
    p.Add(0x47000001, 5);
    EXPECT_EQ(bar.m_PendingSlot, 0);
    const uint8_t keep = 1;
    p.m_pKeepScrap = &keep;
    // The refusal still reports 1, the same as a removal that was carried out, so the count has to
    // be read to tell them apart.
    EXPECT_EQ(p.Remove(0x47000001, 1), 1);
    EXPECT_EQ(p.GetCount(0x47000001), 5);
    // The table holds a pointer to a local variable, which has to be taken back before that
    // variable goes away.
    p.m_pKeepScrap = nullptr;
    // Picking up 0x4700002d gives its owner upgrade 0x4800001e.
    AddPickupDefinition(pickups, 0x4700002d, 0, 5);
    // Makes sure the upgrade isn't there yet, so that finding it afterwards proves the pickup gave
    // it.
    ASSERT_EQ(player->m_Upgrades.GetCount(0x4800001e), 0);
    p.Add(0x4700002d, 1);
    EXPECT_EQ(player->m_Upgrades.GetCount(0x4800001e), 1);
    // The bar is declared after the HUD and destroyed before it, so the HUD must let go of it
    // first.
    hud.m_pHealthBar = nullptr;
    g_Hud = nullptr;
}

TEST_F(InventoryTables, StreamFormAndMissions)
{
    XPlayerMissionTable& m = player->m_Missions;
    ASSERT_EQ(m.Set(0x54000001, 1), 1);
    ASSERT_EQ(m.Set(0x54000002, 2), 1);
    XBinaryBuffer buffer;
    EXPECT_EQ(m.WriteRecords(buffer), 2);
    // Two records of 8 bytes: the id in bytes 0 to 3, the state in byte 4, then three bytes of
    // padding.
    ASSERT_EQ(buffer.GetSize(), 16);
    EXPECT_EQ(buffer.GetData()[4], 1);
    EXPECT_EQ(buffer.GetData()[5] | buffer.GetData()[6] | buffer.GetData()[7], 0);  // padding written as zeros

    // Padding bytes carry no meaning on reading; a short buffer fails.
    buffer.GetData()[13] = 0x7F;
    // Reading has its own position and must start at the first record. The byte changed above is
    // 13, padding of the second record, whose state is in byte 12.
    buffer.SetReadPosition(0);
    XMissionTable back;
    back.SetDefinitions(&missions);
    ASSERT_TRUE(back.ReadRecords(buffer, 2));
    EXPECT_EQ(back.GetCount(0x54000002), 2);
    // From byte 8 there is one record left, so asking for two must fail.
    buffer.SetReadPosition(8);
    EXPECT_FALSE(back.ReadRecords(buffer, 2));

    GrowableArray<HashCode> active{0, 4};
    m.ListActiveMissions(active);
    // State 1 is what counts as active: the second mission is held at state 2 and isn't listed.
    ASSERT_EQ(active.GetCount(), 1);
    EXPECT_EQ(active[0], 0x54000001u);
    // The link between a mission and its counter item can be looked up from both sides; an unknown
    // id gives -1 either way.
    EXPECT_EQ(m.GetCounterItem(0x54000002), 0x47000031u);
    EXPECT_EQ(m.GetCounterItem(0x54000077), HashCode(-1));
    EXPECT_EQ(m.GetMissionForItem(0x47000001), 0x54000001u);
    EXPECT_EQ(m.GetMissionForItem(0x47000077), HashCode(-1));
    EXPECT_TRUE(m.CompleteMission(0x54000001));
    // Completing moved the mission from state 1 to 2, and its record stays.
    EXPECT_EQ(m.GetCount(0x54000001), 2);
    EXPECT_FALSE(m.CloseMission(0x54000077));

    int32_t current = 0, target = 0;
    // Progress is read from the current player's pickups, so it fails without one even though the
    // mission has a counter item.
    EXPECT_FALSE(m.GetProgress(0x54000001, current, target));  // no player
    g_PlayerHandler = player.get();
    EXPECT_FALSE(m.GetProgress(0x54000077, current, target));  // no counter item: no table
    player->m_Pickups.Add(0x47000001, 30);
    ASSERT_TRUE(m.GetProgress(0x54000001, current, target));
    // The current value is the scrap held, and the target is the maximum of that pickup.
    EXPECT_EQ(current, 30);
    EXPECT_EQ(target, 500);
    EXPECT_TRUE(IsCollectionPickup(0x47000030));
    EXPECT_FALSE(IsCollectionPickup(0x47000001));
    g_PlayerHandler = nullptr;
    // This function looks the item up through the current player, so a collection is no longer
    // recognised once there is none.
    EXPECT_FALSE(IsCollectionPickup(0x47000030));

    // Mission 0x5400000b reads the HUD's counter object, also without a player.
    ASSERT_TRUE(m.GetProgress(0x5400000b, current, target));
    // Without a counter object both numbers are 99, and the call still succeeds.
    EXPECT_EQ(current, 99);
    EXPECT_EQ(target, 99);
    XHudMissionCounter counter;
    counter.m_Total = 6;
    counter.m_Done = 2;
    g_SpecialMissionCounter = &counter;
    ASSERT_TRUE(m.GetProgress(0x5400000b, current, target));
    // The current value is one more than the number done: 2 done of 6 shows as 3 of 6.
    EXPECT_EQ(current, 3);
    EXPECT_EQ(target, 6);
    // The counter is a local object, so the global must be cleared before it goes out of scope.
    g_SpecialMissionCounter = nullptr;
}

// A table built on the mission table hears each change through its hooks: the change of
// state (capped at 4), the amount taken off, and the removal of the record.
TEST_F(InventoryTables, MissionHooksHearTheChange)
{
    // Writes the hooks down as text in the order they are called, so one comparison covers which
    // hooks ran, how often and with what amounts.
    struct Recording : XMissionTable {
        std::string heard;
        void OnChanged(HashCode, int32_t change) override { heard += "changed " + std::to_string(change) + ";"; }
        void OnReduced(HashCode, int32_t amount) override { heard += "reduced " + std::to_string(amount) + ";"; }
        void OnRecordRemoved(HashCode, int32_t) override { heard += "removed;"; }
    } t;
    t.SetDefinitions(&missions);
    constexpr HashCode kMission = 0x54000001;
    // The change is the new state less the old one: 3 plus 3 stops at 4 and reports 1, and setting
    // 9 over 1 reports 3. On a new record the amount is reported as asked, so adding 7 reports 7
    // though 4 is stored. Removing all that is held reports the removal and no reduction.
    const struct {
        int32_t held;  // -1: no record
        Op op;
        int32_t n;
        const char* heard;
    } cases[] = {
        {-1, Op::Add, 2, "changed 2;"},     {-1, Op::Add, 7, "changed 7;"},  {1, Op::Add, 1, "changed 1;"},
        {3, Op::Add, 3, "changed 1;"},      {4, Op::Add, 1, ""},             {1, Op::Set, 3, "changed 2;"},
        {3, Op::Set, 1, "changed -2;"},     {1, Op::Set, 9, "changed 3;"},   {-1, Op::Set, 2, "changed 2;"},
        {3, Op::Remove, 1, "reduced 1;"},   {3, Op::Remove, 3, "removed;"},  {-1, Op::Remove, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << " op " << int(c.op) << " n " << c.n);
        t.Clear();
        // A held value of -1 skips this and leaves the table without a record, which isn't the
        // same as a record in state 0.
        if (c.held >= 0) t.Set(kMission, c.held);
        // Building the starting state can call the hooks as well, so what they wrote is dropped
        // before the operation under test.
        t.heard.clear();
        switch (c.op) {
        case Op::Add: t.Add(kMission, c.n); break;
        case Op::Set: t.Set(kMission, c.n); break;
        case Op::Remove: t.Remove(kMission, c.n); break;
        default: break;
        }
        EXPECT_EQ(t.heard, c.heard);
    }
}

TEST(PickupOperations, KindsModelsAndBonuses)
{
    // Kinds are character codes, which is why they are compared with character literals; -1 means
    // the pickup has no kind.
    EXPECT_EQ(GetPickupKindCode(0x47000001), ',');
    EXPECT_EQ(GetPickupKindCode(0x47000002), '-');
    EXPECT_EQ(GetPickupKindCode(0x47000023), '/');
    EXPECT_EQ(GetPickupKindCode(0x47000009), -1);
    const float p[3] = {1.0f, 1.0f, 0.0f};  // h = int(2.02) = 2
    EXPECT_EQ(ChoosePickupModel(7, p, ',', 2, 0), 0x400029fu);
    EXPECT_EQ(ChoosePickupModel(7, p, ',', 0, 0), 0x20001cau);
    // The first argument is the model to fall back on: 7 comes back when the kind has no model for
    // the game state, or when the kind is unknown as with 'x' below.
    EXPECT_EQ(ChoosePickupModel(7, p, '/', 0, 0), 7u);
    // Kind '0' has no model of its own in state 0; here the level 0x100006f is what selects it.
    EXPECT_EQ(ChoosePickupModel(7, p, '0', 0, 0x100006f), 0x40002afu);
    EXPECT_EQ(ChoosePickupModel(7, p, 'x', 2, 0), 7u);
    // The three models of each game state, chosen by h = 0, 1, 2.
    const float at[3][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    // States 3 and 4 share one set for ',', while '-' uses in state 4 the same set as in state 2.
    // The last set of each kind stands for a state without a set of its own.
    const struct {
        int32_t kind;
        uint8_t s;
        HashCode models[3];
    } sets[] = {
        {',', 2, {0x400015f, 0x400029e, 0x400029f}}, {',', 3, {0x4000269, 0x40002a1, 0x40002a0}},
        {',', 4, {0x4000269, 0x40002a1, 0x40002a0}}, {',', 0, {0x20001c8, 0x20001c9, 0x20001ca}},
        {'-', 2, {0x400015f, 0x400029e, 0x400029f}}, {'-', 4, {0x400015f, 0x400029e, 0x400029f}},
        {'-', 1, {0x20001cb, 0x20001cc, 0x20001cd}},
    };
    for (const auto& set : sets)
        for (int h = 0; h < 3; ++h)
            EXPECT_EQ(ChoosePickupModel(7, at[h], set.kind, set.s, 0), set.models[h])
                << char(set.kind) << " s " << int(set.s) << " h " << h;
    // h takes every axis: (0, 0, 1) gives 1; (1, 0, 1) and (0, 1, 1) give int(2.02) = 2.
    const float axes[3][3] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};
    // Were z left out of the sum, the first position would give h = 0 and model 0x400015f.
    const HashCode byAxes[3] = {0x400029e, 0x400029f, 0x400029f};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ChoosePickupModel(7, axes[i], ',', 2, 0), byAxes[i]) << i;
    // Kinds with one model per game state, whatever the position.
    const struct {
        // The level matters in the last case: kind '0' in state 1 falls back to 7 at level 0 and
        // gets its model at level 0x100006f. In state 5, '.' still has a default model, while '/'
        // and '0' fall back to 7.
        int32_t kind;
        uint8_t s;
        HashCode level, model;
    } single[] = {
        {'.', 2, 0, 0x4000240}, {'.', 3, 0, 0x400026b}, {'.', 4, 0, 0x400026b}, {'.', 1, 0, 0x400023f},
        {'.', 5, 0, 0x400023f}, {'/', 2, 0, 0x400024d}, {'/', 3, 0, 0x400026a}, {'/', 4, 0, 0x400026a},
        {'/', 5, 0, 7},         {'0', 2, 0, 0x40002af}, {'0', 4, 0, 0x40002af}, {'0', 1, 0, 7},
        {'0', 5, 0, 7},         {'0', 1, 0x100006f, 0x40002af},
    };
    // Runs through the positions for h = 0, 1 and 2, which must make no difference for these
    // kinds.
    for (const auto& c : single)
        for (int h = 0; h < 3; ++h)
            EXPECT_EQ(ChoosePickupModel(7, at[h], c.kind, c.s, c.level), c.model)
                << char(c.kind) << " s " << int(c.s) << " h " << h;
    EXPECT_EQ(GetPickupKindCode(0x47000003), '/');
    // The bonus depends on kind and level together: '.' and ',' get 20 at level 0x1000053, and '-'
    // gets none there.
    EXPECT_EQ(GetPickupBonus('.', 0x1000053), 20.0f);
    EXPECT_EQ(GetPickupBonus('.', 0), 0.0f);
    EXPECT_EQ(GetPickupBonus('-', 0x1000053), 0.0f);
    EXPECT_EQ(GetPickupBonus(',', 0x1000053), 20.0f);
    EXPECT_EQ(GetPickupBonus(',', 0x1000054), 0.0f);
    // Kind '4' gets its bonus even at level 0, where '.' gets none.
    EXPECT_EQ(GetPickupBonus('4', 0), 20.0f);
}
