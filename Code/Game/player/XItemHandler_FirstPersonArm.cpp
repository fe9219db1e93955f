#include "Code/Game/player/XItemHandler_FirstPersonArm.h"

#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

namespace {
constexpr int32_t kAimingMode = 2;
constexpr uint8_t kArmPriority = 20;
}  // namespace

const KWClassRecord XItemHandler_FirstPersonArm::s_Class = {&XItemHandler_Player::s_Class,
                                                            "XItemHandler_FirstPersonArm",
                                                            int32_t(sizeof(XItemHandler_FirstPersonArm)),
                                                            &XItemHandler_FirstPersonArm::Create, nullptr};

void* XItemHandler_FirstPersonArm::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FirstPersonArm));
    return mem ? new (mem) XItemHandler_FirstPersonArm() : nullptr;
}

XItem* XItemHandler_FirstPersonArm::CreateArmItem()
{
    XStandInLog::Note("CreateArmItem");
    KWGeoFile* file = GetGeoFile(XPlayerVariantTable::GetPlayerFile());
    if (!file) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kArmEntity), &s_Class);
    if (!item) return nullptr;
    if (g_CameraItem && g_CameraHandler) {
        KWVector at;
        GetCameraPosition(&at);
        at.w = 0.0f;
        item->m_Position = at;
        item->m_WorldValid = 0;
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kArmPriority);
    return item;
}

bool XItemHandler_FirstPersonArm::Start()
{
    XStandInLog::Note("ArmStart");
    return GetItem() != nullptr;
}

void XItemHandler_FirstPersonArm::End()
{
    XStandInLog::Note("ArmEnd");
    if (!IsControlBlocked() && g_CameraHandler && g_CameraHandler->m_Mode == kAimingMode)
        g_CameraHandler->RestorePreviousMode(true, 0);
    if (g_Hud) g_Hud->m_MarkerRequested = 0;
    UnequipWeapon();
}
