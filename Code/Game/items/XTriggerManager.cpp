/*
 * Turns a level's trigger table into trigger objects, updates them by zone and distance, and
 * carries the messages between them. A build creates the objects, then places and links them, then
 * sorts them into the zone groups that Update walks. An index in m_Triggers is also the entry
 * number in the table, with null for entries left out, and links and placements rely on that
 * match. Messages can nest, since a receiver may send more, so SendMessage counts its depth.
 * m_Triggers owns the triggers and the groups only point at them; Clear has to come before another
 * build, which does not delete the old ones.
 */
#include "Code/Game/items/XTriggerManager.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerTable.h"
#include "Code/Game/items/XTrigger_ActivationPad.h"
#include "Code/Game/items/XTrigger_AlertIcon.h"
#include "Code/Game/items/XTrigger_ChangeLevel.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Code/Game/items/XTrigger_Camera.h"
#include "Code/Game/items/XTrigger_Camera_Marker.h"
#include "Code/Game/items/XTrigger_Camera_Sequence.h"
#include "Code/Game/items/XTrigger_Camera_Values.h"
#include "Code/Game/items/XTrigger_Boss.h"
#include "Code/Game/items/XTrigger_Clock.h"
#include "Code/Game/items/XTrigger_Counter.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_Deload.h"
#include "Code/Game/items/XTrigger_Deload_Subfile.h"
#include "Code/Game/items/XTrigger_DisplayMessage.h"
#include "Code/Game/items/XTrigger_Distance.h"
#include "Code/Game/items/XTrigger_Distance_Object.h"
#include "Code/Game/items/XTrigger_Door.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/items/XTrigger_FanBooster.h"
#include "Code/Game/items/XTrigger_FanHorizontal.h"
#include "Code/Game/items/XTrigger_FixSwitch.h"
#include "Code/Game/items/XTrigger_FloorReflection.h"
#include "Code/Game/items/XTrigger_Fluid.h"
#include "Code/Game/items/XTrigger_Group.h"
#include "Code/Game/items/XTrigger_Hazard.h"
#include "Code/Game/items/XTrigger_BossCorvax.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/items/XTrigger_BossExecutive.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/items/XTrigger_Lift.h"
#include "Code/Game/items/XTrigger_Light.h"
#include "Code/Game/items/XTrigger_Load.h"
#include "Code/Game/items/XTrigger_Load_Subfile.h"
#include "Code/Game/items/XTrigger_MessageRelay.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/items/XTrigger_MonsterCollision.h"
#include "Code/Game/items/XTrigger_Monster_Fish.h"
#include "Code/Game/items/XTrigger_Monster_Test.h"
#include "Code/Game/items/XTrigger_Monster_Transporter.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"
#include "Code/Game/items/XTrigger_Platform.h"
#include "Code/Game/items/XTrigger_Pattern.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/items/XTrigger_Player.h"
#include "Code/Game/items/XTrigger_Script.h"
#include "Code/Game/items/XTrigger_Sequence.h"
#include "Code/Game/items/XTrigger_Shop.h"
#include "Code/Game/items/XTrigger_SlideUnder.h"
#include "Code/Game/items/XTrigger_SwitchPath.h"
#include "Code/Game/items/XTrigger_Switch_Watchbot.h"
#include "Code/Game/items/XTrigger_Timer.h"
#include "Code/Game/items/XTrigger_AmmoPoint.h"
#include "Code/Game/items/XTrigger_ArcadeMachine.h"
#include "Code/Game/items/XTrigger_BallBoost.h"
#include "Code/Game/items/XTrigger_BallTrack.h"
#include "Code/Game/items/XTrigger_InventoryCheck.h"
#include "Code/Game/items/XTrigger_MagneticBox.h"
#include "Code/Game/items/XTrigger_MagneticScript.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Code/Game/items/XTrigger_Marker_AreaOfInterest.h"
#include "Code/Game/items/XTrigger_Pickup_Generator.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Code/Game/items/XTrigger_Tutorial.h"
#include "Code/Game/items/XTrigger_Watchbot.h"
#include "Code/Game/items/XTrigger_Vehicle.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cstddef>
#include <cstring>

XTriggerManager g_TriggerManager;

namespace {

// The type id of each class-table row, in row order.
constexpr int8_t kRowTypeIds[XTriggerManager::kClassRowCount] = {
    0,  1,  57, 10, 22, 60, 59, 25, 28, 26, 5,  6,  67, 61, 69, 62, 63, 64, 7,  23, 2,  29, 32, 33,
    34, 44, 47, 45, 48, 41, 42, 79, 24, 8,  27, 3,  76, 30, 71, 68, 83, 43, 77, 70, 82, 80, 78, 14,
    11, 35, 36, 86, 31, 72, 84, 37, 85, 73, 81, 88, 87, 89, 49, 50, 51, 52, 90, 53, 15, 16, 12, 54,
    17, 13, 9,  20, 21, 38, 92, 74, 39, 40, 55, 46, 56, 4,  18, 19, 58, 66, 65, 93, 75};

}  // namespace

// FindTypeClass matches on the stored id, not on the position in the table. A null class, as for
// 31 and 91, makes CreateTriggers fall back to a plain KWTrigger. Several ids may share a class,
// as 5 to 9 and 41 to 55 do, so code that must tell them apart has to ask for the type id.
const XTriggerManager::TypeEntry XTriggerManager::s_TypeTable[kTypeIdLimit] = {
    {0, &XTrigger_Player::s_Class}, {1, &XTrigger_Camera::s_Class}, {2, &XTrigger_Camera_Marker::s_Class}, {3, &XTrigger_Camera_Values::s_Class}, {4, &XTrigger_Camera_Sequence::s_Class}, {5, &XTrigger_Monster::s_Class}, {6, &XTrigger_Monster::s_Class},
    {7, &XTrigger_Monster::s_Class}, {8, &XTrigger_Monster::s_Class}, {9, &XTrigger_Monster::s_Class}, {10, &XTrigger_Monster_Test::s_Class}, {11, &XTrigger_NPC::s_Class}, {12, &XTrigger_Monster_Fish::s_Class}, {13, &XTrigger_Monster_Transporter::s_Class}, {14, &XTrigger_Boss::s_Class},
    {15, &XTrigger_BossExecutive::s_Class}, {16, &XTrigger_BossExecController::s_Class}, {17, &XTrigger_BossCorvax::s_Class}, {18, &XTrigger_Sweeper_Boss::s_Class}, {19, &XTrigger_Sweeper_Boss_Controller::s_Class}, {20, &XTrigger_BossSewer::s_Class}, {21, &XTrigger_BossSewerCanon::s_Class},
    {22, &XTrigger_Script::s_Class}, {23, &XTrigger_Cutscene::s_Class}, {24, &XTrigger_Hazard::s_Class}, {25, &XTrigger_Fan::s_Class},
    {26, &XTrigger_FanBooster::s_Class}, {27, &XTrigger_FanHorizontal::s_Class}, {28, &XTrigger_Platform::s_Class},
    {29, &XTrigger_Door::s_Class}, {30, &XTrigger_Lift::s_Class}, {31, nullptr}, {32, &XTrigger_Interact::s_Class},
    {33, &XTrigger_Interact::s_Class}, {34, &XTrigger_Interact::s_Class}, {35, &XTrigger_Interact::s_Class},
    {36, &XTrigger_Fluid::s_Class}, {37, &XTrigger_Clock::s_Class}, {38, &XTrigger_Light::s_Class}, {39, &XTrigger_Vehicle::s_Class},
    {40, &XTrigger_MonsterCollision::s_Class}, {41, &XTrigger_Pickup::s_Class}, {42, &XTrigger_Pickup::s_Class},
    {43, &XTrigger_Pickup::s_Class}, {44, &XTrigger_Pickup::s_Class}, {45, &XTrigger_Pickup::s_Class}, {46, &XTrigger_Pickup::s_Class}, {47, &XTrigger_Pickup::s_Class}, {48, &XTrigger_Pickup::s_Class}, {49, &XTrigger_Pickup::s_Class},
    {50, &XTrigger_Pickup::s_Class}, {51, &XTrigger_Pickup::s_Class}, {52, &XTrigger_Pickup::s_Class}, {53, &XTrigger_Pickup::s_Class}, {54, &XTrigger_Pickup::s_Class}, {55, &XTrigger_Pickup::s_Class}, {56, &XTrigger_Pickup_Generator::s_Class},
    {57, &XTrigger_Distance::s_Class}, {58, &XTrigger_Distance_Object::s_Class}, {59, &XTrigger_Counter::s_Class},
    {60, &XTrigger_Timer::s_Class}, {61, &XTrigger_MessageRelay::s_Class}, {62, &XTrigger_ChangeLevel::s_Class},
    {63, &XTrigger_Load::s_Class}, {64, &XTrigger_Deload::s_Class}, {65, &XTrigger_Load_Subfile::s_Class},
    {66, &XTrigger_Deload_Subfile::s_Class}, {67, &XTrigger_SwitchPath::s_Class},
    {68, &XTrigger_DisplayMessage::s_Class}, {69, &XTrigger_Group::s_Class}, {70, &XTrigger_Pattern::s_Class},
    {71, &XTrigger_Sequence::s_Class}, {72, &XTrigger_Mission::s_Class}, {73, &XTrigger_FloorReflection::s_Class},
    {74, &XTrigger_ObjectAudio::s_Class}, {75, &XTrigger_MapHighlight::s_Class}, {76, &XTrigger_ActivationPad::s_Class}, {77, &XTrigger_InventoryCheck::s_Class},
    {78, &XTrigger_AmmoPoint::s_Class}, {79, &XTrigger_FixSwitch::s_Class}, {80, &XTrigger_MagneticBox::s_Class}, {81, &XTrigger_MagneticScript::s_Class}, {82, &XTrigger_Shop::s_Class}, {83, &XTrigger_BallTrack::s_Class},
    {84, &XTrigger_BallBoost::s_Class}, {85, &XTrigger_ArcadeMachine::s_Class}, {86, &XTrigger_Marker_AreaOfInterest::s_Class}, {87, &XTrigger_Watchbot::s_Class}, {88, &XTrigger_SlideUnder::s_Class}, {89, &XTrigger_AlertIcon::s_Class},
    {90, &XTrigger_Switch_Watchbot::s_Class}, {91, nullptr}, {92, &XTrigger_Tutorial::s_Class}, {93, &XTrigger_AvoidRadius::s_Class}};

XTriggerManager::~XTriggerManager() { Clear(); }

int32_t XTriggerManager::TypeIdOfClassRow(int32_t row)
{
    // A row outside the table answers -1, which CategoryOfClassRow turns into 6 and CreateTriggers
    // into a plain KWTrigger.
    return row >= 0 && row < kClassRowCount ? kRowTypeIds[row] : -1;
}

int32_t XTriggerManager::CategoryOfClassRow(int32_t row)
{
    const int32_t id = TypeIdOfClassRow(row);
    // Ids 15 and 16 are left out of these ranges and get 4 below, together with 21. Row 3 holds id
    // 10 and gives 1; row 2 holds id 57 and falls through to 6.
    if ((id >= 5 && id <= 14) || (id >= 17 && id <= 20)) return 1;
    if (id == 0) return 2;
    if (id == 1) return 3;
    if (id == 15 || id == 16 || id == 21) return 4;
    if (id == 87) return 7;
    return 6;
}

const KWClassRecord* XTriggerManager::FindTypeClass(int32_t typeId) const
{
    // An id that is not in the table and an id listed without a class both come back as null.
    for (int32_t i = 0; i < m_TypeCount; ++i)
        if (m_pTypeTable[i].m_TypeId == typeId) return m_pTypeTable[i].m_Class;
    return nullptr;
}

// ---- Level load and continue points ----------------------------------------------------

void XTriggerManager::LoadRecordLists()
{
    m_RecordLists.m_Patterns.Clear();
    m_RecordLists.Load();
}

void XTriggerManager::StartStateGather(int32_t arg)
{
    (void)arg;
    g_ContinuePointManager.StartGather(GetCurrentLevelCode());
}

void XTriggerManager::RestoreState(int32_t arg)
{
    const XGameApp* app = XGameApp::Get();
    // During a replay only an argument of 0 restores; any other leaves the triggers as they are.
    if (app && app->m_Replay && arg != 0) return;
    g_ContinuePointManager.LoadTriggerState(GetCurrentLevelCode(), arg);
    for (KWTrigger* t : m_Triggers) {
        if (!t) continue;
        // Loading a state block has already cleared the item bits, but XTrigger::RemoveItem goes
        // by the item pointer, so the item from before the restore is still killed. With force, a
        // fading item goes too.
        t->RemoveItem(true);
        t->ResetAfterRestore();
    }
}

KWItemAnimator_Map* XTriggerManager::FirstMap()
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    // Null without an environment or a loaded map; OpenMapTable accepts that and answers false.
    return env && env->GetMapCount() > 0 ? env->GetMapAt(0) : nullptr;
}

bool XTriggerManager::OpenMapTable(KWItemAnimator_Map* map, XTriggerTable& table, HashCode* file) const
{
    // Follows the map to its file image and on to the trigger table, checking each step against
    // the extent of the map's part before reading from it. A missing file, image or map entry ends
    // in false without a log line.
    KWGeoFileHeader* header = map && map->m_GeoRef.m_pFile ? map->m_GeoRef.m_pFile->GetImage() : nullptr;
    const KWGeoTableEntry* entry = header ? map->m_GeoRef.FindMap() : nullptr;
    KWDataExtent part;
    if (!entry || !XGeoFileHandle::PartExtent(header, entry, part)) return false;
    const auto* geoMap = reinterpret_cast<const uint8_t*>(entry->Target<KWGeoMap>());
    // The whole KWGeoMap has to lie inside the part before its table field is read.
    if (!part.Contains(geoMap, sizeof(KWGeoMap))) return false;
    int32_t rel = 0;
    std::memcpy(&rel, geoMap + offsetof(KWGeoMap, m_TriggerTable), 4);
    // The file code is handed out before the test for a table, so the caller's variable is set
    // even when the map has none.
    if (file) *file = header->m_Code;
    // An offset of 0 means a map without triggers, which is no error and is not logged.
    if (rel == 0) return false;
    const auto* field = geoMap + offsetof(KWGeoMap, m_TriggerTable);
    // The offset counts from the field's own address: a field at 0x100 holding 0x40 leads to
    // 0x140. The sum is made on integers and becomes a pointer only when it falls within the part,
    // because pointer arithmetic beyond the data is undefined. Any other target is passed to Open
    // as null.
    const intptr_t target = reinterpret_cast<intptr_t>(field) + rel;
    const auto lo = reinterpret_cast<intptr_t>(part.begin), hi = reinterpret_cast<intptr_t>(part.end);
    const uint8_t* at = target >= lo && target <= hi ? static_cast<const uint8_t*>(part.begin) + (target - lo) : nullptr;
    if (!table.Open(part, at)) {
        XLogError("The trigger table of file %08X is malformed: %s", header->m_Code, table.GetError());
        return false;
    }
    return true;
}

bool XTriggerManager::BuildFromMap(KWItemAnimator_Map* map)
{
    XTriggerTable table;
    HashCode file = 0;
    // On false nothing has been built and the present triggers are untouched.
    if (!OpenMapTable(map, table, &file)) return false;
    Build(table, file);
    return true;
}

bool XTriggerManager::BuildFromTable(const KWDataExtent& part, const uint8_t* at, HashCode file)
{
    XTriggerTable table;
    if (!table.Open(part, at)) {
        XLogError("The trigger table of file %08X is malformed: %s", file, table.GetError());
        return false;
    }
    Build(table, file);
    return true;
}

void XTriggerManager::Build(const XTriggerTable& table, HashCode file)
{
    // The order matters. A link may point to a higher index, so all objects must exist before
    // linking, and grouping reads the state bits and zone codes that linking sets up.
    CreateTriggers(table, file);
    LinkTriggers(table);
    GroupByZone();
}

void XTriggerManager::CreateTriggers(const XTriggerTable& table, HashCode file)
{
    const int32_t count = table.GetCount();
    m_MapTriggerCount = count;
    m_Triggers.SetCount(count);
    // A count that did not take is the sign of failed memory. The list is emptied, so the linking
    // and grouping that still follow find no triggers.
    if (m_Triggers.GetCount() != count) {
        m_Triggers.SetCount(0);
        m_MapTriggerCount = 0;
        XLogError("No memory for the %d triggers of file %08X", count, file);
        return;
    }
    int32_t malformed = 0, firstMalformed = -1;
    for (int32_t i = 0; i < count; ++i) {
        // The entry is cleared before anything can skip it, so an absent or malformed record
        // leaves null and the later triggers keep their table index.
        m_Triggers[i] = nullptr;
        KWTriggerRecord record;
        int32_t row = -1;
        const XTriggerTable::Entry e = table.Read(i, record, row);
        // Only the first bad entry is remembered and the loop goes on; one warning after it covers
        // them all.
        if (e == XTriggerTable::kMalformed && malformed++ == 0) firstMalformed = i;
        if (e != XTriggerTable::kPresent) continue;
        const int32_t typeId = TypeIdOfClassRow(row);
        const KWClassRecord* kind = typeId >= 0 && typeId < kTypeIdLimit ? FindTypeClass(typeId) : nullptr;
        void* made = kind ? kind->Create() : nullptr;
        // The fallback covers both an id without a class and a Create that returned null. The
        // entry then still holds a trigger that links can reach.
        auto* trigger = static_cast<KWTrigger*>(made ? made : KWTrigger::Create());
        // A trigger that cannot be made (no memory) is skipped.
        if (!trigger) continue;
        // Set before LinkTriggers calls Place and Init, so both can already reach the manager.
        trigger->m_pManager = this;
        m_Triggers[i] = trigger;
    }
    if (malformed)
        XLogWarning("File %08X: %d trigger record(s) malformed, the first at entry %d; left out", file, malformed,
                    firstMalformed);
}

void XTriggerManager::LinkTriggers(const XTriggerTable& table)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    for (int32_t i = 0; i < m_Triggers.GetCount(); ++i) {
        KWTrigger* t = m_Triggers[i];
        KWTriggerRecord record;
        int32_t row = -1;
        // The record is read a second time because CreateTriggers keeps only the object made from
        // it.
        if (!t || table.Read(i, record, row) != XTriggerTable::kPresent) continue;
        const KWVector p{record.m_Position[0], record.m_Position[1], record.m_Position[2], 1.0f};
        // Without an environment the code is -1, stored as 0xFFFF; Update turns it back into -1
        // through int16_t.
        const auto zone = uint16_t(env ? env->GetZoneCode(p) : -1);
        t->Place(record, row, zone, int16_t(i));
        t->m_ZoneCode = zone;
        // Copied after Place and before Init, so Init already finds the current position equal to
        // the placed one.
        t->m_CurrentPosition = t->m_Position;
        t->Init(record, zone, int16_t(i));
        // Links to indices outside the table or to absent entries give none.
        for (int k = 0; k < KWTrigger::kLinkCount; ++k) t->SetLink(k, GetTrigger(record.m_Targets[k]));
    }
    // A pass of its own, because only now do all triggers have their links: in the loop above,
    // trigger 2 is initialised before trigger 5 is even placed.
    for (KWTrigger* t : m_Triggers)
        if (t) t->PostLink();
}

void XTriggerManager::GroupByZone()
{
    // This first group takes the triggers with a latched, never-far or always-live bit; the rest
    // share one group per zone code.
    auto* always = new ZoneGroup();
    m_Groups.Add(always);
    for (KWTrigger* t : m_Triggers) {
        if (!t) continue;
        ZoneGroup* group = always;
        // The bits are read at build time. SendMessage can later set or clear STATE_LATCHED, but
        // it does not move the trigger to another group.
        const uint32_t live = KWTrigger::STATE_LATCHED | KWTrigger::STATE_NEVER_FAR | KWTrigger::STATE_ALWAYS_LIVE;
        if (!(t->m_State & live)) {
            group = nullptr;
            // The first group is passed over, so a trigger without a live bit does not land in it
            // even if the zone codes are equal.
            for (ZoneGroup* g : m_Groups)
                if (g != always && g->m_ZoneCode == t->m_ZoneCode) group = g;
            if (!group) {
                group = new ZoneGroup();
                group->m_ZoneCode = t->m_ZoneCode;
                m_Groups.Add(group);
            }
        }
        group->m_Triggers.Add(t);
    }
}

void XTriggerManager::ApplyPlacement(KWTrigger* trigger, const KWTriggerRecord& record, int16_t mapIndex)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    const KWVector p{record.m_Position[0], record.m_Position[1], record.m_Position[2], 1.0f};
    const auto zone = uint16_t(env ? env->GetZoneCode(p) : -1);
    // Replace and ReapplyPlacement stand where a build uses Place and Init. The links and the zone
    // group stay as built, even if the zone code changes here.
    trigger->Replace(record);
    trigger->m_ZoneCode = zone;
    trigger->m_CurrentPosition = trigger->m_Position;
    trigger->ReapplyPlacement(record, zone, mapIndex);
}

void XTriggerManager::ReapplyPlacements()
{
    XTriggerTable table;
    // Records and triggers are paired by index, so this needs triggers that were built from the
    // first map's table.
    if (!OpenMapTable(FirstMap(), table, nullptr)) return;
    for (int32_t i = 0; i < m_Triggers.GetCount(); ++i) {
        KWTriggerRecord record;
        int32_t row = -1;
        if (m_Triggers[i] && table.Read(i, record, row) == XTriggerTable::kPresent)
            ApplyPlacement(m_Triggers[i], record, int16_t(i));
    }
}

void XTriggerManager::ReplaceTrigger(KWTrigger* trigger)
{
    if (!trigger) return;
    // The item goes first, so none is left standing at the old position. It is removed even when
    // the table cannot be opened afterwards.
    if (trigger->m_State & KWTrigger::STATE_ITEM_ACTIVE) trigger->RemoveItem(true);
    XTriggerTable table;
    KWTriggerRecord record;
    int32_t row = -1;
    if (OpenMapTable(FirstMap(), table, nullptr) &&
        table.Read(trigger->m_MapIndex, record, row) == XTriggerTable::kPresent)
        ApplyPlacement(trigger, record, trigger->m_MapIndex);
}

void XTriggerManager::Clear()
{
    // Each entry is emptied before its trigger goes, so a destructor that looks triggers
    // up never finds a freed one.
    for (int32_t i = 0; i < m_Triggers.GetCount(); ++i) {
        KWTrigger* t = m_Triggers[i];
        m_Triggers[i] = nullptr;
        delete t;
    }
    // The groups hold borrowed pointers, already freed by the loop above, so nothing may walk a
    // group between the two loops.
    for (ZoneGroup* g : m_Groups) delete g;
    m_Triggers.FreeArrayStorage();
    m_Groups.FreeArrayStorage();
    m_MapTriggerCount = 0;
    // CollectFilesInRange measures from this point, so until the next Update it measures from the
    // origin.
    for (float& f : m_ReferencePosition) f = 0.0f;
}

// ---- Messages --------------------------------------------------------------------------

void XTriggerManager::SendMessage(KWTrigger* trigger, uint32_t message, KWTrigger* sender)
{
    if (!trigger) return;
    // Links can form a ring, such as A to B and back to A, and the limit ends the recursion. The
    // test stands before any change to the trigger, so a dropped message leaves no trace on it.
    // The warning appears once per outermost send.
    if (m_MessageDepth >= kMaxMessageDepth) {
        if (!m_DepthWarned)
            XLogWarning("Trigger messages nested over %d deep (trigger %d); dropped", kMaxMessageDepth,
                        int32_t(trigger->m_MapIndex));
        m_DepthWarned = true;
        return;
    }
    // Only the latest message is kept. It is stored even if the trigger is disabled and never
    // receives it.
    trigger->m_PendingMessage = message;
    // Index 3 sending to 7 sets the bit, 7 sending to 3 does not. UpdateQueryState uses it to keep
    // the message for one more pass.
    if (sender && sender->m_MapIndex < trigger->m_MapIndex) trigger->m_State |= KWTrigger::STATE_FROM_LOWER;
    if (message & KWTrigger::MSG_MARK) trigger->m_State |= KWTrigger::STATE_MARKED;
    // At most one of the two changes happens per message, so one that carries both latch bits
    // flips the latch.
    if (trigger->m_State & KWTrigger::STATE_LATCHED) {
        if (message & KWTrigger::MSG_UNLATCH) trigger->m_State &= ~KWTrigger::STATE_LATCHED;
    } else if (message & KWTrigger::MSG_LATCH) {
        trigger->m_State |= KWTrigger::STATE_LATCHED;
    }
    // The depth covers Enable and Disable as well as ReceiveMessage, since any of them may send
    // messages of its own.
    ++m_MessageDepth;
    bool deliver = true;
    // A disabled trigger reacts only to MSG_ENABLE and then also receives that message. An enabled
    // one is switched off by MSG_DISABLE without receiving it, even if MSG_ENABLE is set too.
    if (!trigger->IsEnabled()) {
        if (message & KWTrigger::MSG_ENABLE)
            trigger->Enable();
        else
            deliver = false;
    } else if (message & KWTrigger::MSG_DISABLE) {
        trigger->Disable();
        deliver = false;
    }
    // A running timer holds back only the delivery; the pending message and the mark and latch
    // changes above stand.
    if (deliver && !trigger->m_Timer.m_Running) trigger->ReceiveMessage(message, sender);
    if (--m_MessageDepth == 0) m_DepthWarned = false;
}

void XTriggerManager::SendMessageToLinks(KWTrigger* trigger, uint32_t message, uint32_t mask)
{
    if (!trigger) return;
    // Bit i of the mask selects link i: 0x5 sends along links 0 and 2.
    for (int32_t i = 0; i < KWTrigger::kLinkCount; ++i)
        if ((mask & (1u << i)) && trigger->GetLink(i)) SendMessage(trigger->GetLink(i), message, trigger);
}

void XTriggerManager::FireOutput(int32_t i, KWTrigger* trigger)
{
    KWTrigger* target = trigger ? trigger->GetLink(i) : nullptr;
    if (!target) return;
    const uint32_t message = trigger->GetLinkMessage(i);
    // A link whose stored message is 0 sends the default one.
    SendMessage(target, message ? message : kLinkDefaultMessage, trigger);
}

void XTriggerManager::FireOutputs(KWTrigger* trigger)
{
    if (!trigger) return;
    for (int32_t i = 0; i < KWTrigger::kLinkCount; ++i) FireOutput(i, trigger);
    // Cleared after the loop, so a request that a target raises on this trigger meanwhile is
    // cleared with it.
    trigger->m_State &= ~KWTrigger::STATE_OUTPUTS_PENDING;
}

void XTriggerManager::UpdateQueryState(KWTrigger* t)
{
    // Ages the pending message by one pass. Normally the first pass sets STATE_CONSUMED and the
    // second clears the message. After a sender of lower index, the first pass only drops
    // STATE_FROM_LOWER, so the message lasts until the third. With STATE_POLLED set it stays until
    // something else sets STATE_CONSUMED.
    if (t->m_State & KWTrigger::STATE_CONSUMED) {
        t->m_PendingMessage = 0;
        t->m_State &= ~KWTrigger::STATE_CONSUMED;
    } else if (!(t->m_State & KWTrigger::STATE_POLLED)) {
        if (t->m_State & KWTrigger::STATE_FROM_LOWER)
            t->m_State &= ~KWTrigger::STATE_FROM_LOWER;
        else
            t->m_State |= KWTrigger::STATE_CONSUMED;
    }
}

// ---- Per frame ---------------------------------------------------------------------------

int32_t XTriggerManager::ComputeBand(const KWTrigger& t, float d2, float& fade)
{
    // Squared limits of 10, 20 and 30 units, which spare a square root per trigger. Band 0 is
    // nearest, 1 lies between the first two limits, 2 is the fading zone and 3 is beyond the last.
    float nearSq = 100.0f, midSq = 400.0f, farSq = 900.0f;
    if (t.m_State & KWTrigger::STATE_RADIUS_BANDS) {
        // The trigger's radii widen the limits: inner 5 and outer 15 give 15, 35 and 45 units,
        // squared 225, 1225 and 2025.
        const float r = t.m_InnerRadius + 10.0f, m = t.m_OuterRadius + 20.0f, f = t.m_OuterRadius + 30.0f;
        nearSq = r * r, midSq = m * m, farSq = f * f;
    }
    fade = 0.0f;
    // A never-far trigger beyond the limit goes on to band 2, where its fade is clamped to 1.
    if (d2 > farSq && !(t.m_State & KWTrigger::STATE_NEVER_FAR)) {
        fade = 1.0f;
        return 3;
    }
    if (d2 <= midSq) return d2 > nearSq ? 1 : 0;
    // The factor 0.002 is 1 / (900 - 400). The fade is linear in the squared distance: at 25 units
    // it is (625 - 400) * 0.002 = 0.45, not one half.
    const float f = (t.m_State & KWTrigger::STATE_RADIUS_BANDS) ? (d2 - midSq) / (farSq - midSq)
                                                                 : (d2 - 400.0f) * 0.002f;
    fade = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    return 2;
}

void XTriggerManager::Update(const KWVector& reference)
{
    m_ReferencePosition[0] = reference.x;
    m_ReferencePosition[1] = reference.y;
    m_ReferencePosition[2] = reference.z;
    m_ReferencePosition[3] = reference.w;
    // XTrigger::Activate adds to this, so the count starts again with each update.
    m_ActivationsThisFrame = 0;
    KWItemEnv* env = KWItemEnv::GetInstance();
    for (ZoneGroup* g : m_Groups) {
        if (g->m_Triggers.GetCount() == 0) continue;
        const int32_t zone = int16_t(g->m_ZoneCode);
        // Decided once for the whole group: its zone must be both resident and visible, unless the
        // group is the always-live one.
        const bool live = g->m_ZoneCode == kAlwaysLiveZone ||
                          (env && env->IsZoneResident(zone) && env->IsZoneVisible(zone));
        for (KWTrigger* t : g->m_Triggers) {
            if (!live || !t->IsEnabled()) {
                // An enabled trigger in a hidden zone still fires its outputs and ages its
                // message, so chains of links keep running out of sight. A disabled one does
                // neither.
                if (!live && t->IsEnabled()) {
                    if (t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) FireOutputs(t);
                    if (t->m_PendingMessage) UpdateQueryState(t);
                }
                // Forced, so the item does not stay behind to finish a fade.
                if (t->m_State & KWTrigger::STATE_ITEM_ACTIVE) t->RemoveItem(true);
                continue;
            }
            if (t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) FireOutputs(t);
            if (t->m_PendingMessage) UpdateQueryState(t);
            const float d2 = t->DistanceSquaredTo(reference, true);
            float fade = 0.0f;
            const int32_t band = ComputeBand(*t, d2, fade);
            // Stored before UpdateRange because XTrigger::Activate reads it to decide on the
            // item's fade level.
            t->m_Fade = fade;
            t->UpdateRange(band, d2);
        }
    }
}

// ---- Lookups -----------------------------------------------------------------------------

int32_t XTriggerManager::IndexOfTrigger(const KWTrigger* trigger) const
{
    // The search covers the table's own triggers and never passes the end of the list. A null or
    // unknown trigger gives -1.
    const int32_t n = m_MapTriggerCount < m_Triggers.GetCount() ? m_MapTriggerCount : m_Triggers.GetCount();
    for (int32_t i = 0; trigger && i < n; ++i)
        if (m_Triggers[i] == trigger) return i;
    return -1;
}

KWTrigger* XTriggerManager::FindTriggerOfClass(const KWClassRecord* record, const KWTrigger* after) const
{
    // Passing the last hit continues behind it: a hit at index 4 resumes at 5. A trigger that is
    // not found gives -1 + 1 = 0, so the search covers the whole list.
    const int32_t start = after ? IndexOfTrigger(after) + 1 : 0;
    for (int32_t i = start; i < m_Triggers.GetCount(); ++i)
        if (m_Triggers[i] && m_Triggers[i]->GetClass()->IsKindOf(record)) return m_Triggers[i];
    return nullptr;
}

KWTrigger* XTriggerManager::FindTriggerOfType(int32_t typeId, const KWTrigger* after) const
{
    const int32_t start = after ? IndexOfTrigger(after) + 1 : 0;
    // The id must match exactly, while FindTriggerOfClass also accepts derived classes. This tells
    // apart ids that share a class, such as 33 and 34.
    for (int32_t i = start; i < m_Triggers.GetCount(); ++i)
        if (m_Triggers[i] && m_Triggers[i]->GetTypeId() == typeId) return m_Triggers[i];
    return nullptr;
}

KWTrigger* XTriggerManager::FindTriggerByEntity(HashCode entity, int32_t* index) const
{
    for (int32_t i = 0; i < m_Triggers.GetCount(); ++i) {
        const KWTrigger* t = m_Triggers[i];
        if (!t) continue;
        HashCode code = HashCode(t->m_Entity);
        // -1 is no entity; other negative values are the index form.
        if (t->m_Entity < -1) {
            // The index form counts within one file, so it is resolved through the trigger's own
            // file, or the level's when it has none. If that file has no image, the unresolved
            // code is compared.
            const bool own = t->m_FileCode != 0 && t->m_FileCode != 0xFFFFFFFFu;
            KWGeoFile* file = GetGeoFile(own ? t->m_FileCode : GetCurrentLevelCode());
            if (const KWGeoFileHeader* h = file ? file->GetImage() : nullptr) code = h->ResolveHashCode(code);
        }
        if (code == entity) {
            // The first match in table order wins, and its index goes to the caller; a miss sets
            // -1.
            if (index) *index = i;
            return m_Triggers[i];
        }
    }
    if (index) *index = -1;
    return nullptr;
}

int32_t XTriggerManager::ProcessTriggersOfType(int32_t typeId)
{
    for (KWTrigger* t : m_Triggers)
        if (t && t->GetTypeId() == typeId) t->ProcessKind();
    // This is the length of the whole list, null entries included, not the number of triggers
    // processed.
    return m_Triggers.GetCount();
}

XTrigger* XTriggerManager::FindExitTrigger() const
{
    for (KWTrigger* t : m_Triggers) {
        // The class check makes the cast below valid, since the type id alone does not prove the
        // object's class.
        if (!t || !t->IsEnabled() || t->GetTypeId() != kChangeLevelType || !IsKindOf(t, &XTrigger_ChangeLevel::s_Class))
            continue;
        auto* change = static_cast<XTrigger_ChangeLevel*>(t);
        if (change->IsExit()) return change;
    }
    return nullptr;
}

void XTriggerManager::CollectFilesInRange(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles,
                                          float distanceSq)
{
    for (KWTrigger* t : m_Triggers) {
        // Plain KWTrigger objects, such as the fallback in CreateTriggers, have no file lists to
        // ask for.
        if (!t || !IsKindOf(t, &XTrigger::s_Class)) continue;
        const float dx = t->m_Position.x - m_ReferencePosition[0], dy = t->m_Position.y - m_ReferencePosition[1],
                    dz = t->m_Position.z - m_ReferencePosition[2];
        // The limit is a squared distance: 50 units are passed as 2500. It is measured from the
        // placed position, not from where the item has moved, to the reference of the last Update.
        if (dx * dx + dy * dy + dz * dz > distanceSq) continue;
        auto* game = static_cast<XTrigger*>(t);
        game->AddResourceFiles(files);
        game->AddSubFiles(subFiles);
    }
}

void XTriggerManager::StoreLevelEntry(int32_t entry, const float position[4], HashCode level, int32_t a, int32_t b)
{
    (void)b;
    const KWVector p{position[0], position[1], position[2], position[3]};
    // The argument a counts as a plain yes or no, so 1 and 2 have the same effect.
    g_ContinuePointManager.RecordContinuePoint(entry, p, level, a != 0);
    // The player's pickup, upgrade and mission tables (nothing without a player).
    if (XGameApp* app = XGameApp::Get()) app->SaveInventoryToContinuePoint();
}
