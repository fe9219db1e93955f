/*
 * Sets up a spawned monster from two sources and answers its home range. OnSpawned takes the path,
 * the variant and the one-hit flag from the spawner, then ReadCharacterRow copies the table row of
 * that variant into the handler's fields. Without a spawner the row is m_Variant and the home
 * range has no limit.
 */
#include "Code/Game/ai/XItemHandler_Monster.h"

#include "Code/Game/ai/AI_FollowPath.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Kordwell/core/KWLittleEndian.h"

#include <cmath>

namespace {
constexpr float kMonsterPathSpeed = 0.1f;
constexpr int32_t kFirstMonsterSpawner = 5, kLastMonsterSpawner = 10;
}  // namespace

const KWClassRecord XItemHandler_Monster::s_Class =
    MonsterClassRecord<XItemHandler_Monster, XItemHandler_AI_Character>("XItemHandler_Monster");

XItemHandler_Monster::~XItemHandler_Monster() { m_AttackPriority = 0; }

// The code 0x0B000049 passes, while 0x0B000000 itself and 0x09000027, which lacks one of the bits,
// do not.
bool XItemHandler_Monster::IsPathCode(HashCode code)
{
    return (code & XTrigger_AI_Character::kNoPath) == XTrigger_AI_Character::kNoPath &&
           code != XTrigger_AI_Character::kNoPath;
}

void XItemHandler_Monster::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_AI_Character::OnSpawned(trigger);
    XTrigger_AI_Character* spawner = GetSpawner();
    int32_t row = m_Variant;
    if (spawner) {
        const HashCode path = spawner->GetPathId();
        if (IsPathCode(path)) {
            auto* follow = new AI_FollowPath;
            follow->Setup(this, path, kMonsterPathSpeed);
            AddController(follow, 0);
        }
        row = spawner->GetVariant();
        // The one-hit flag of the monster spawners (the fish spawner's word means another thing).
        const int32_t type = spawner->GetTypeId();
        // The type test comes first because the same extra word is read as the one-hit flag only
        // for spawner types 5 to 10.
        if (type >= kFirstMonsterSpawner && type <= kLastMonsterSpawner && spawner->GetExtraA() != 0)
            m_BehaviourFlags |= BF_ONE_HIT;
    }
    ReadCharacterRow(row);
}

bool XItemHandler_Monster::ReadCharacterRow(int32_t row)
{
    XItem* item = GetItem();
    const int32_t type = item ? int32_t(item->GetKind()) : -1;
    XGameApp* app = XGameApp::Get();
    const XGeoFileHandle* table = app ? app->GetDataHandle(XGameApp::kCharacterTable) : nullptr;
    int32_t count = -1;
    // Tables start at character type 5, so type 7 reads item 2; a lower type gives no rows and
    // ends in the warning.
    const uint8_t* rows =
        table && type >= kFirstTableType ? table->GetItemRecords(type - kFirstTableType, kRowSize, count) : nullptr;
    if (!rows || row < 0 || row >= count) {
        XLogWarning("XItemHandler_Monster: no character table row %d for character type %d\n", int(row), int(type));
        return false;
    }
    const uint8_t* r = rows + size_t(row) * kRowSize;
    // ORed in, not assigned, so the one-hit flag set by OnSpawned just before stays.
    m_BehaviourFlags |= ReadLittleEndian32(r + 4);
    m_HealthByte = r[8];
    m_AttackPriority = int32_t(r[9]);
    m_ExplosionKindB = ReadLittleEndian32(r + 12);
    m_ExplosionKindA = ReadLittleEndian32(r + 16);
    m_MagnetWeight = r[20];
    m_ScrapCount = r[21];
    return true;
}

bool XItemHandler_Monster::IsWithinHomeRange(XItem* item, float margin)
{
    XTrigger_AI_Character* spawner = GetSpawner();
    if (!spawner) return true;
    const float r = spawner->GetRadius();
    XItem* self = GetItem();
    if (r < 0.001f || !item || !self) return true;
    KWVector centre = spawner->m_Position;
    auto* physics = static_cast<XItemPhysics*>(self->m_pPhysics);
    if (physics && physics->m_pCarrier) {
        centre.x = physics->m_pCarrier->m_Position.x;
        centre.z = physics->m_pCarrier->m_Position.z;
        // On a carrier the centre takes the monster's own height, so the height test below cannot
        // switch the range off.
        centre.y = self->m_Position.y;
    }
    if (std::fabs(centre.y - self->m_Position.y) > 1.0f) return true;
    const float dx = item->m_Position.x - centre.x, dz = item->m_Position.z - centre.z;
    // Compared as squares: radius 10 and margin 2 give 144, so an item 8 off in both x and z (128)
    // is inside.
    const float reach = r + margin;
    return dx * dx + dz * dz <= reach * reach;
}
