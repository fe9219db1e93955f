/*
 * Makes the character of a trigger when it is activated and keeps what is needed to bring it back
 * later. Activation first looks for the navigation region under the trigger, then builds an item
 * from the character's file, gives it a handler chosen by class type and variant, attaches physics
 * and registers it with the world. The region also serves as the shape that distances are measured
 * to. Region, flag byte and dead mark go into the saved state, so a restored trigger carries on
 * from them. SpawnCharacter shares the item-making step but leaves the rest to its caller.
 */
#include "Code/Game/items/XTrigger_AI_Character.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_MonsterCollision.h"
#include "Kordwell/core/KWLittleEndian.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>

const KWClassRecord XTrigger_AI_Character::s_Class = {&XTrigger::s_Class, "XTrigger_AI_Character",
                                                      int32_t(sizeof(XTrigger_AI_Character)),
                                                      &XTrigger_AI_Character::Create, nullptr};

namespace {

constexpr float kRadiusCut = 5.0f;
// The floor probe: from half a unit above the trigger, 50 units up and down.
constexpr float kProbeLift = 0.5f, kProbeReach = 50.0f;
// Bytes per row of the character table; both row kinds begin with the file id.
constexpr int32_t kNpcRowSize = 8, kRowSize = 24;
constexpr int32_t kLinkCollision = 6;

// The floor probe's query: the engine keeps its address while it runs, so it is static.
KWShadowCastQuery s_FloorQuery;

// The handler class table: for each class type id 5-12 the classes of its variants in
// order (null ends a type's list: later variants get the plain monster); type 10 has
// one class for every variant, type 11 one special variant.
constexpr const char* kMonster = "XItemHandler_Monster";
// The position in a list is the variant number (variant 2 of type 5 is the ShuntBot), so a name
// inserted in the middle shifts the variants behind it.
constexpr const char* kType5[] = {
    "XItemHandler_Monster_Dogbot",        "XItemHandler_Monster_SawBot",         "XItemHandler_Monster_ShuntBot",
    "XItemHandler_Monster_JailBotNormal", "XItemHandler_Monster_ConstructionBot", "XItemHandler_Monster_SecurityBot",
    "XItemHandler_Monster_EQ02_MineBot",  "XItemHandler_Monster_MalfBot",        "XItemHandler_Monster_EW09_Armoured",
    "XItemHandler_Monster_EB10_RollerBot", "XItemHandler_Monster_EQ04_Mine",     "XItemHandler_Monster_EF01_Mine",
    "XItemHandler_Monster_EB12_EvilBot",  "XItemHandler_Monster_EW10_Minion",    "XItemHandler_Monster_EB14_Minion",
    "XItemHandler_Monster_EB13_KnightBot", "XItemHandler_Monster_EB15_Launcher", "XItemHandler_Monster_EB16_KnuckleBot",
    "XItemHandler_Monster_EW11_FatBot",   "XItemHandler_Monster_EF03_EvilBot",   "XItemHandler_Monster_ShuntBot_Boss",
    "XItemHandler_Monster_Dogbot",        "XItemHandler_Monster_Dogbot"};
constexpr const char* kType6[] = {
    "XItemHandler_Monster_2Rockets",    "XItemHandler_Monster_TurretBot",    "XItemHandler_Monster_GuardBot",
    "XItemHandler_Monster_ShieldBot",   "XItemHandler_Monster_EB07_MineBot", "XItemHandler_Monster_EP02_Turret",
    "XItemHandler_Monster_EP04_Turret", "XItemHandler_Monster_EP05_Turret",  "XItemHandler_Monster_EP06_Turret",
    "XItemHandler_Monster_EB11_MagnaBot", "XItemHandler_Monster_EW08_Flambe", "XItemHandler_Monster_EQ03_Spider"};
constexpr const char* kType7[] = {"XItemHandler_Monster_SpikeBot", "XItemHandler_Monster_SpikeBot",
                                  "XItemHandler_Monster_SpinTop", "XItemHandler_Monster_EW07_Dodgem"};
constexpr const char* kType8[] = {"XItemHandler_Monster_ThiefBot", "XItemHandler_Monster_Sweeper"};
constexpr const char* kType9[] = {"XItemHandler_Monster_JailBotLarge", "XItemHandler_Monster_EF01_Mine",
                                  "XItemHandler_Monster_EW08_FlambeLarge"};
constexpr const char* kType12[] = {"XItemHandler_Monster_EM07_PiranhaBot"};

template <size_t N>
const char* Pick(const char* const (&list)[N], int32_t variant)
{
    // The bound is the array's own length. Type 8 has two names: variant 1 gives the Sweeper and
    // variant 2 the plain monster.
    return size_t(variant) < N ? list[variant] : kMonster;
}

const char* CharacterClassName(int32_t classType, int32_t variant)
{
    // Types 10 and 11 do not go through Pick, so negative variants are caught here for them as
    // well.
    if (variant < 0) return kMonster;
    switch (classType) {
    case 5: return Pick(kType5, variant);
    case 6: return Pick(kType6, variant);
    case 7: return Pick(kType7, variant);
    case 8: return Pick(kType8, variant);
    case 9: return Pick(kType9, variant);
    case 10: return "XItemHandler_Monster_TestAnimBot";
    case 11: return variant == 11 ? "XItemHandler_Npc_Pollo" : "XItemHandler_Npc";
    case 12: return Pick(kType12, variant);
    default: return kMonster;
    }
}

}  // namespace

void* XTrigger_AI_Character::Create() { return CreateOf<XTrigger_AI_Character>(); }

const KWClassRecord* XTrigger_AI_Character::GetCharacterClass(int32_t classType, int32_t variant)
{
    return XItemHandler_AI_Character::FindClass(CharacterClassName(classType, variant));
}

// The table holds one record list per class type, starting at kFirstTableType, with the variant as
// the row. The result 0 means no file, and MakeCharacterItem turns it down.
HashCode XTrigger_AI_Character::LookUpCharacterFile(int32_t classType, int32_t variant)
{
    XGameApp* app = XGameApp::Get();
    const XGeoFileHandle* table = app ? app->GetDataHandle(XGameApp::kCharacterTable) : nullptr;
    const int32_t rowSize = classType == kNpcType ? kNpcRowSize : kRowSize;
    int32_t count = -1;
    const uint8_t* rows = table ? table->GetItemRecords(classType - kFirstTableType, uint32_t(rowSize), count) : nullptr;
    // The table's rows are outside input: a variant past them names no file.
    if (!rows || variant < 0 || variant >= count) {
        XLogWarning("XTrigger_AI_Character: no character table row for type %d variant %d\n", int(classType),
                    int(variant));
        return 0;
    }
    // Variant 3 is read at byte 72 with 24-byte rows, and at byte 24 with the 8-byte NPC rows.
    return ReadLittleEndian32(rows + size_t(variant) * size_t(rowSize));
}

void XTrigger_AI_Character::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    SubtractOuterRadius(kRadiusCut);
    SubtractInnerRadius(kRadiusCut);
    m_Dead = 0;
    m_SearchAttempts = 0;
}

void XTrigger_AI_Character::ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    // m_Dead is not cleared here, unlike in Init: a re-placement gives the region search its tries
    // back but does not lift the mark that stops Activate.
    m_SearchAttempts = 0;
}

void XTrigger_AI_Character::Activate()
{
    if (m_pItem || m_Dead || (g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateAiSuppressed)) return;
    // Without a region the search runs on up to three activations; after that the
    // character is made without one.
    if (!HasRegion() && m_SearchAttempts < kMaxSearches) {
        // Counted before the search, so failed tries add up too. After three failures the fourth
        // activation skips the search and makes the character; a search that succeeds goes on to
        // make it in the same activation.
        ++m_SearchAttempts;
        SearchRegion();
        if (!HasRegion()) return;
    }
    // On failure m_pItem stays null and the base activation is not run, so a later activation can
    // try again.
    if (!CreateCharacter()) return;
    KWTrigger* collision = GetLink(kLinkCollision);
    // The linked trigger's item is taken as it is at this moment. If it has none yet, the physics
    // keeps its own m_pExclusive value. The cast below relies on AttachPhysics accepting only
    // classes derived from XItemPhysics.
    if (IsKindOf(collision, &XTrigger_MonsterCollision::s_Class) && collision->GetItem())
        if (auto* physics = static_cast<XItemPhysics*>(m_pItem->m_pPhysics))
            physics->m_pExclusive = collision->GetItem();
    XTrigger::Activate();
}

void XTrigger_AI_Character::SearchRegion()
{
    KWVector at = m_Position;
    at.y += kProbeLift;
    // For a trigger at height 10 the probe starts at 10.5 and covers -39.5 to 60.5. Without a
    // floor hit the lifted height is used for the mesh lookup.
    s_FloorQuery.Init(at, at.y - kProbeReach, at.y + kProbeReach, 0, 0);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->ShadowCastMap(&s_FloorQuery);
    if (s_FloorQuery.m_ResultFlags & (1u << KWShadowCastQuery::kFloor))
        at.y = s_FloorQuery.m_Results[KWShadowCastQuery::kFloor].m_Height;
    int32_t triangle = -1, key = -1;
    const HashCode mesh = g_NavMeshList.FindTriangleAt(at, &triangle, &key);
    // Mesh and key are stored whatever the lookup found, so they describe the latest search.
    m_NavMesh = int32_t(mesh);
    m_RegionKey = key;
    XNavMesh* navMesh = HasRegion() ? g_NavMeshList.FindNavMesh(mesh) : nullptr;
    // The bounds go into locals first, so a failed call leaves the stored centre and radius as
    // they were.
    KWVector centre{0, 0, 0, 0};
    float radius = 0.0f;
    if (navMesh && navMesh->GetRegionBounds(key, &centre, &radius)) {
        m_RegionCentre = centre;
        m_RegionRadius = radius;
    }
}

// Common to placed and spawned characters. It returns null for a file id of 0 or all ones, for a
// file without a loaded image, and when no item could be created; the file joins the application's
// list only once an item exists.
XItem* XTrigger_AI_Character::MakeCharacterItem(HashCode fileId, int32_t classType, int32_t variant)
{
    if (fileId == 0 || fileId == 0xFFFFFFFFu) return nullptr;
    KWGeoFile* file = GetOrLoadGeoFile(fileId, "XTrigger_AI_Character");
    if (!GetLoadedGeoImage(file)) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kCharacterEntity), GetCharacterClass(classType, variant));
    if (item && IsKindOf(item->m_pHandler, &XItemHandler_AI_Character::s_Class))
        static_cast<XItemHandler_AI_Character*>(item->m_pHandler)->m_Variant = variant;
    if (item)
        if (XGameApp* app = XGameApp::Get()) app->AddToFileList(fileId);
    return item;
}

// The order matters: the position must be set before AttachPhysics copies it, and OnSpawned comes
// last, when the handler can find the item with its owner, physics and world registration in
// place.
bool XTrigger_AI_Character::CreateCharacter()
{
    XItem* item = MakeCharacterItem(GetCharacterFileId(), GetTypeId(), GetVariant());
    if (!item) return false;
    item->m_HandlerWords[0] = XTriggerManager::CategoryOfClassRow(m_ClassRow);
    item->m_HandlerWords[1] = XTriggerManager::TypeIdOfClassRow(m_ClassRow);
    // A fresh trigger starts its character at the placement; otherwise the character returns to
    // the trigger's current position.
    item->m_Position = IsFresh() ? m_Position : m_CurrentPosition;
    item->m_WorldValid = 0;
    // Only the turn about the y axis is taken over, so a tilted placement still gives an upright
    // character.
    item->m_Rotation = {0.0f, m_Rotation.y, 0.0f, 0.0f};
    item->SetOwnerTrigger(this);
    auto* handler = static_cast<XItemHandler*>(item->m_pHandler);
    if (IsKindOf(handler, &XItemHandler_Character::s_Class)) static_cast<XItemHandler_Character*>(handler)->OnSkinChanged(0);
    m_pItem = item;
    item->m_Flags |= KWPlacementItem::FLAG_POST_UPDATE;
    AttachPhysics(item, handler, nullptr);
    RegisterCharacterItem(item);
    if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class))
        static_cast<XItemHandler_AI_Character*>(handler)->OnSpawned(this);
    return true;
}

// The new item gets no owner trigger, and this method neither attaches physics nor registers it.
// The caller finishes it, for example with AttachPhysics and RegisterCharacterItem.
XItem* XTrigger_AI_Character::SpawnCharacter(int32_t variant, int32_t classType, const KWVector& position,
                                             float heading)
{
    XItem* item = MakeCharacterItem(LookUpCharacterFile(classType, variant), classType, variant);
    if (!item) return nullptr;
    // CreateCharacter fills these two words from the trigger's class row; a spawned character has
    // no such row, so the arguments supply them.
    item->m_HandlerWords[0] = variant;
    item->m_HandlerWords[1] = classType;
    item->m_Position = position;
    item->m_WorldValid = 0;
    item->m_Rotation = {0.0f, heading, 0.0f, 0.0f};
    return item;
}

KWItemPhysics* XTrigger_AI_Character::AttachPhysics(XItem* item, XItemHandler* handler,
                                                    const KWClassRecord* physicsClass)
{
    (void)handler;
    // A null class selects the character physics. Any other class must derive from XItemPhysics,
    // because Create returns an untyped pointer that is cast to it.
    const KWClassRecord* record = physicsClass ? physicsClass : &XItemPhysics_Character::s_Class;
    if (!item || !record->IsKindOf(&XItemPhysics::s_Class)) return nullptr;
    auto* physics = static_cast<XItemPhysics*>(record->Create());
    if (!physics) return nullptr;
    physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    physics->m_Gravity = 9.8f;
    // Starting from the item's own position keeps the first step from seeing a jump from somewhere
    // else.
    physics->m_PreviousPosition = item->m_Position;
    if (item->GetKind() == kNpcType) physics->m_GameFlags |= kNpcPhysicsFlag;
    // The old physics goes only after the new one exists, so a failed creation leaves the item
    // with what it had.
    delete item->m_pPhysics;
    item->SetPhysics(physics);
    return physics;
}

void XTrigger_AI_Character::RegisterCharacterItem(XItem* item)
{
    if (!item) return;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
    const uint8_t kind = item->GetKind();
    // Kinds other than the NPC and fish types are listed as monsters.
    SetItemListMask(item, kind == kNpcType ? kNpcLists : kind == kFishType ? kFishLists : kMonsterLists);
}

// With a region, the distance runs to the surface of its bounding sphere and useDelegate plays no
// part, so a point inside counts as distance 0 wherever the character stands.
float XTrigger_AI_Character::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    if (!HasRegion()) return KWTrigger::DistanceSquaredTo(point, useDelegate);
    const float dx = point.x - m_RegionCentre.x, dy = point.y - m_RegionCentre.y, dz = point.z - m_RegionCentre.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d <= m_RegionRadius) return 0.0f;
    // The radius comes off before squaring: with radius 10, a point 13 from the centre gives 3 * 3
    // = 9, whereas 169 - 100 would give 69.
    return (d - m_RegionRadius) * (d - m_RegionRadius);
}

uint32_t XTrigger_AI_Character::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // Only the reset bit has an effect here. The manager removes an active item and re-reads the
    // placement.
    if ((message & MSG_RESET) && m_pManager) m_pManager->ReplaceTrigger(this);
    return kNothing;
}

void XTrigger_AI_Character::PutCharacterFields(XTriggerStateBlock& block)
{
    // Written first, so that the map position below has the last word on bytes 12 to 23.
    PutStateBlock(block);
    // A character that comes back at its placement saves the map position.
    if (GetOptionWord() & OPT_SAVE_MAP_POSITION) {
        block.PutFloat(12, m_Position.x);
        block.PutFloat(16, m_Position.y);
        block.PutFloat(20, m_Position.z);
    }
    block.PutWord(24, m_FlagByte);
    block.PutFloat(28, m_RegionCentre.x);
    block.PutFloat(32, m_RegionCentre.y);
    block.PutFloat(36, m_RegionCentre.z);
    block.PutFloat(40, m_RegionCentre.w);
    block.PutFloat(44, m_RegionRadius);
    block.PutWord(48, uint32_t(m_NavMesh));
    block.PutWord(52, uint32_t(m_RegionKey));
    // The last word covers bytes 56 to 59, so the block must hold at least 60 bytes. A new field
    // also needs its match in TakeCharacterFields at the same offset.
    block.PutWord(56, m_Dead);
}

void XTrigger_AI_Character::TakeCharacterFields(const XTriggerStateBlock& block)
{
    TakeStateBlock(block);
    m_FlagByte = uint8_t(block.Word(24));
    m_RegionCentre = {block.Float(28), block.Float(32), block.Float(36), block.Float(40)};
    m_RegionRadius = block.Float(44);
    // With a region restored, Activate goes straight to making the character without a new search.
    m_NavMesh = int32_t(block.Word(48));
    m_RegionKey = int32_t(block.Word(52));
    // The low byte of the stored word comes first, so one byte is enough to get the mark back.
    m_Dead = block.Byte(56);
}

int32_t XTrigger_AI_Character::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateRecordSize);
    PutCharacterFields(block);
    return block.Append(buffer);
}

bool XTrigger_AI_Character::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateRecordSize);
    // Fields are taken only from a complete block, so a wrong size or a short buffer leaves the
    // trigger unchanged.
    if (!block.Read(buffer, size, "XTrigger_Monster")) return false;
    TakeCharacterFields(block);
    return true;
}
