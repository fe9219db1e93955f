#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_AI_Character.h"

#include <cstring>
#include <new>

const KWClassRecord XItemHandler_AI_Character::s_Class = {&XItemHandler_Character::s_Class,
                                                          "XItemHandler_AI_Character",
                                                          int32_t(sizeof(XItemHandler_AI_Character)),
                                                          &XItemHandler_AI_Character::Create, nullptr};

namespace {

constexpr int kRecordCount = 46;
constexpr int32_t kSize = int32_t(sizeof(XItemHandler_AI_Character));
extern const KWClassRecord s_Records[kRecordCount];

// Makes the stand-in under record N.
template <int N>
void* CreateAs()
{
    auto* handler = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::Create());
    if (handler) handler->m_pMadeAs = &s_Records[N];
    return handler;
}

// Every monster kind derives from the plain monster (record 0), the special NPC from the
// NPC; the plain monster, the NPC and the transporter from the AI character handler.
const KWClassRecord s_Records[kRecordCount] = {
    {&XItemHandler_AI_Character::s_Class, "XItemHandler_Monster", kSize, &CreateAs<0>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_Dogbot", kSize, &CreateAs<1>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_SawBot", kSize, &CreateAs<2>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_ShuntBot", kSize, &CreateAs<3>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_JailBotNormal", kSize, &CreateAs<4>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_ConstructionBot", kSize, &CreateAs<5>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_SecurityBot", kSize, &CreateAs<6>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EQ02_MineBot", kSize, &CreateAs<7>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_MalfBot", kSize, &CreateAs<8>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EW09_Armoured", kSize, &CreateAs<9>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB10_RollerBot", kSize, &CreateAs<10>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EQ04_Mine", kSize, &CreateAs<11>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EF01_Mine", kSize, &CreateAs<12>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB12_EvilBot", kSize, &CreateAs<13>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EW10_Minion", kSize, &CreateAs<14>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB14_Minion", kSize, &CreateAs<15>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB13_KnightBot", kSize, &CreateAs<16>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB15_Launcher", kSize, &CreateAs<17>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB16_KnuckleBot", kSize, &CreateAs<18>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EW11_FatBot", kSize, &CreateAs<19>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EF03_EvilBot", kSize, &CreateAs<20>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_ShuntBot_Boss", kSize, &CreateAs<21>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_2Rockets", kSize, &CreateAs<22>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_TurretBot", kSize, &CreateAs<23>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_GuardBot", kSize, &CreateAs<24>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_ShieldBot", kSize, &CreateAs<25>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB07_MineBot", kSize, &CreateAs<26>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EP02_Turret", kSize, &CreateAs<27>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EP04_Turret", kSize, &CreateAs<28>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EP05_Turret", kSize, &CreateAs<29>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EP06_Turret", kSize, &CreateAs<30>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EB11_MagnaBot", kSize, &CreateAs<31>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EW08_Flambe", kSize, &CreateAs<32>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EQ03_Spider", kSize, &CreateAs<33>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_SpikeBot", kSize, &CreateAs<34>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_SpinTop", kSize, &CreateAs<35>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EW07_Dodgem", kSize, &CreateAs<36>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_ThiefBot", kSize, &CreateAs<37>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_Sweeper", kSize, &CreateAs<38>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_JailBotLarge", kSize, &CreateAs<39>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EW08_FlambeLarge", kSize, &CreateAs<40>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_TestAnimBot", kSize, &CreateAs<41>, nullptr},
    {&s_Records[0], "XItemHandler_Monster_EM07_PiranhaBot", kSize, &CreateAs<42>, nullptr},
    {&XItemHandler_AI_Character::s_Class, "XItemHandler_Npc", kSize, &CreateAs<43>, nullptr},
    {&s_Records[43], "XItemHandler_Npc_Pollo", kSize, &CreateAs<44>, nullptr},
    {&XItemHandler_AI_Character::s_Class, "XItemHandler_Transporter", kSize, &CreateAs<45>, nullptr},
};

}  // namespace

void* XItemHandler_AI_Character::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_AI_Character));
    return mem ? new (mem) XItemHandler_AI_Character() : nullptr;
}

const KWClassRecord* XItemHandler_AI_Character::FindClass(const char* name)
{
    if (!name) return nullptr;
    for (const KWClassRecord& record : s_Records)
        if (std::strcmp(record.m_Name, name) == 0) return &record;
    return nullptr;
}

const KWClassRecord* XItemHandler_AI_Character::GetClassRecords(int32_t& count)
{
    count = kRecordCount;
    return s_Records;
}

void XItemHandler_AI_Character::OnSpawned(XTrigger_AI_Character* trigger)
{
    m_IgnoresRegion = trigger && trigger->TestFlag15() ? 1 : 0;
    XStandInLog::Note("OnSpawned", trigger ? uint32_t(int32_t(trigger->m_MapIndex)) : 0xFFFFFFFFu, m_IgnoresRegion);
}

void XItemHandler_AI_Character::SpawnDeathExplosion(int32_t chance, bool remove)
{
    XStandInLog::Note("SpawnDeathExplosion", uint32_t(m_Variant), uint32_t(chance));
    if (XItem* item = remove ? GetItem() : nullptr) item->Kill();
}

void XItemHandler_AI_Character::SetTransporterPath(HashCode path, uint32_t leadIn, uint32_t* startWord)
{
    m_TransporterPath = path;
    m_TransporterLeadIn = leadIn;
    m_pTransporterStart = startWord;
    XStandInLog::Note("TransporterPath", path, leadIn);
}

void XItemHandler_AI_Character::SetUpTransporter() { XStandInLog::Note("TransporterSetUp"); }

// ----- What the player's combat and interaction read -----

bool XItemHandler_AI_Character::OnHit()
{
    XStandInLog::Note("AICharacterHit", m_HitTest.m_Flags);
    return true;
}

void XItemHandler_AI_Character::OnInteract(XItem* player)
{
    (void)player;
    XStandInLog::Note("OnInteract");
}
