/*
 * Runs the final fight as a fixed sequence in ProcessKind, which goes no further than binding
 * until a machine is bound. Binding gives each machine an index, and that index then selects its
 * saved hit points, its status slot and its column in the wave table. Orders are written into
 * fields of the machine handlers, which keep a back pointer that the destructor cuts. m_Stage
 * drives both the choice of wave rows and the start of the final phase. On a restore, LoadState
 * must come before ResetAfterRestore, which carries the loaded values over the reset.
 */
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_FinalBossHealth.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss_Corvax.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>

const KWClassRecord XTrigger_Sweeper_Boss_Controller::s_Class = {
    &XTrigger::s_Class, "XTrigger_Sweeper_Boss_Controller", int32_t(sizeof(XTrigger_Sweeper_Boss_Controller)),
    &XTrigger_Sweeper_Boss_Controller::Create, nullptr};

namespace {

constexpr const char* kActivateName = "XTrigger_Sweeper_Boss_Controller::Activate()";
constexpr const char* kPickupName = "XTrigger_Sweeper_Boss_Controller::CreateHealthPickUp()";

// Calls fn(handler) for each living AI character of the game list; the next node is
// taken first, so fn may remove the character.
template <typename Fn>
void ForEachLivingCharacter(int list, Fn fn)
{
    KWList* head = g_GameItemEnv.GetGameList(list);
    for (KWListNode* node = head ? head->m_pFirst : nullptr; node;) {
        KWListNode* next = node->m_pNext;
        XItem* item = XItem::FromGameNode(node);
        KWItemHandler* handler = item && !item->IsKilled() ? item->m_pHandler : nullptr;
        if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class)) fn(static_cast<XItemHandler_AI_Character*>(handler));
        node = next;
    }
}

}  // namespace

void* XTrigger_Sweeper_Boss_Controller::Create() { return CreateOf<XTrigger_Sweeper_Boss_Controller>(); }

XTrigger_Sweeper_Boss_Controller::~XTrigger_Sweeper_Boss_Controller()
{
    // The machines, the rider and the pickup may outlive the controller in an unload.
    for (int32_t i = 0; i < m_PartCount; ++i)
        if (XItemHandler_Sweeper_Boss* part = GetPart(i)) part->m_pController = nullptr;
    if (XItemHandler_Sweeper_Boss_Corvax* boss = GetBoss()) boss->m_pController = nullptr;
    if (m_pPickup && IsKindOf(m_pPickup->m_pHandler, &XItemHandler_FinalBossHealth::s_Class))
        static_cast<XItemHandler_FinalBossHealth*>(m_pPickup->m_pHandler)->m_pController = nullptr;
    m_TableFile.Release();
    m_Parts.FreeArrayStorage();
}

void XTrigger_Sweeper_Boss_Controller::Reset()
{
    m_PartCount = 0;
    m_Parts.ClearGrowableArray(true);
    // Not zero: binding copies these values into the machines and destroys one that arrives with
    // 0, so a fresh fight needs a non-zero start.
    for (int32_t& hits : m_SavedHits) hits = 1;
    m_pPickup = nullptr;
    m_ReleasedCount = 0;
    m_WaveTimer = 0.0f;
    m_PickupTimer = kPickupFirst;
    m_pWaveTable = nullptr;
    m_WaveTableSize = 0;
    m_Stage = kStartStage;
    // With a top of 0, RaiseStage does nothing until ProcessKind has bound a machine and set
    // kTopStage.
    m_MaxStage = 0;
    m_SpecialRequested = 0;
    m_TableFile.Release();
}

void XTrigger_Sweeper_Boss_Controller::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    Reset();
}

void XTrigger_Sweeper_Boss_Controller::ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode,
                                                        int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    Reset();
}

void XTrigger_Sweeper_Boss_Controller::ResetAfterRestore()
{
    // The restore removed the machines and the rider: they are bound again from the
    // restored stage and hit points.
    const uint8_t stage = m_Stage;
    // Reset puts the stage back to 5 and the saved hit points to 1, so both are copied aside and
    // written back after it. The part count stays 0, which makes the next ProcessKind bind again.
    int32_t saved[kMaxParts];
    std::copy(std::begin(m_SavedHits), std::end(m_SavedHits), saved);
    Reset();
    m_Stage = stage;
    std::copy(std::begin(saved), std::end(saved), m_SavedHits);
}

XItemHandler_Sweeper_Boss* XTrigger_Sweeper_Boss_Controller::GetPart(int32_t i) const
{
    return i >= 0 && i < m_PartCount && i < m_Parts.GetCount() ? m_Parts[i] : nullptr;
}

void XTrigger_Sweeper_Boss_Controller::ForgetPart(const XItemHandler_Sweeper_Boss* part)
{
    // The entry is nulled, not removed: closing the gap would shift later machines away from their
    // m_PartIndex, which also selects their wave column.
    for (int32_t i = 0; i < m_Parts.GetCount(); ++i)
        if (m_Parts[i] == part) m_Parts[i] = nullptr;
}

XItemHandler_Sweeper_Boss_Corvax* XTrigger_Sweeper_Boss_Controller::GetBoss() const
{
    // The item's destruction clears m_pItem.
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Sweeper_Boss_Corvax::s_Class)
               ? static_cast<XItemHandler_Sweeper_Boss_Corvax*>(handler)
               : nullptr;
}

void XTrigger_Sweeper_Boss_Controller::Activate()
{
    if (!m_pItem) {
        KWGeoFile* file = GetOrLoadGeoFile(kBossFile, KWFixedString(kActivateName));
        XItem* item = file && file->GetImage()
                          ? XGameItemEnv::CreateItem(file, int32_t(kBossEntity), &XItemHandler_Sweeper_Boss_Corvax::s_Class)
                          : nullptr;
        KWItemHandler* handler = item ? item->m_pHandler : nullptr;
        // Physics is made only for a handler of the right class, so the one null test below covers
        // both a wrong handler and failed physics.
        auto* physics = IsKindOf(handler, &XItemHandler_Sweeper_Boss_Corvax::s_Class)
                            ? static_cast<KWItemPhysics*>(XItemPhysics::Create())
                            : nullptr;
        if (item && !physics) {
            delete item;  // a rider without a handler or physics is not made
        } else if (item) {
            auto* boss = static_cast<XItemHandler_Sweeper_Boss_Corvax*>(handler);
            if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItemLast(item, 2);
            SetItemListMask(item, 0x800);
            item->SetPhysics(physics);
            item->SetRotation(KWVector{0, 0, 0, 0});
            item->SetOwnerTrigger(this);
            item->SetPosition(KWVector{m_Position.x, m_Position.y - 6.0f, m_Position.z, 0.0f});
            item->SetScale(KWVector{2.5f, 2.5f, 2.5f, 0.0f});
            boss->SetLightColour(KWVector{0.8f, 0.8f, 0.8f, 1.0f});
            boss->UpdateLighting(0, true);
            boss->m_pController = this;
            boss->RequestAnimation(kBossStartAnim);
            m_pItem = item;
        }
    }
    XTrigger::Activate();
}

void XTrigger_Sweeper_Boss_Controller::RaiseStage()
{
    if (m_Stage < m_MaxStage) ++m_Stage;
}

bool XTrigger_Sweeper_Boss_Controller::BindParts()
{
    m_Parts.ClearGrowableArray(false);
    m_PartCount = 0;
    bool warned = false;
    for (int32_t i = 0; i < kLinkCount; ++i) {
        KWTrigger* link = GetLink(i);
        if (!IsKindOf(link, &XTrigger_Sweeper_Boss::s_Class)) continue;
        // Tested before the message goes out, so a sixth machine trigger is not activated from
        // here.
        if (m_PartCount >= kMaxParts) {
            if (!warned) XLogWarning("The final boss controller binds five machines; further links are ignored");
            warned = true;
            continue;
        }
        if (m_pManager)
            m_pManager->SendMessage(link, MSG_ON, this);
        else
            link->ReceiveMessage(MSG_ON, this);
        // Read after MSG_ON, because the linked trigger makes its machine on activation. A link
        // without a machine handler uses up no index: if links 0, 2 and 3 yield machines, they
        // become parts 0, 1 and 2.
        XItem* item = link->GetItem();
        KWItemHandler* handler = item ? item->m_pHandler : nullptr;
        if (!IsKindOf(handler, &XItemHandler_Sweeper_Boss::s_Class)) continue;
        auto* part = static_cast<XItemHandler_Sweeper_Boss*>(handler);
        part->m_PartIndex = m_PartCount;
        part->m_pController = this;
        m_Parts.Add(part);
        ++m_PartCount;
    }
    return m_PartCount > 0;
}

void XTrigger_Sweeper_Boss_Controller::OpenWaveTable()
{
    m_pWaveTable = nullptr;
    m_WaveTableSize = 0;
    if (!m_TableFile.Open(kArenaFile, kWaveTableEntity, true)) return;
    size_t room = 0;
    const uint8_t* table = m_TableFile.GetEntityRecord(room);
    // The largest offset GetWaveEntry can form is 69 * 10 + 4 * 2 + 1 = 699, so a record of fewer
    // than 700 bytes is refused whole.
    if (!table || room < size_t(kWaveTableBytes)) {
        XLogWarning("The final boss wave table of file %08X is missing or short: no waves", kArenaFile);
        return;
    }
    // This points at a record obtained from m_TableFile, so the handle stays open while the
    // pointer is in use; Reset drops both.
    m_pWaveTable = table;
    m_WaveTableSize = kWaveTableBytes;
}

bool XTrigger_Sweeper_Boss_Controller::GetWaveEntry(int32_t row, int32_t part, int32_t& kind, int32_t& count) const
{
    kind = -1;
    count = 0;
    if (!m_pWaveTable || m_WaveTableSize < kWaveTableBytes || part < 0 || part >= kMaxParts) return false;
    row = std::clamp(row, 0, kWaveRows - 1);
    // A row holds five pairs in 10 bytes: row 27, part 3 starts at 27 * 10 + 3 * 2 = 276.
    const uint8_t* pair = m_pWaveTable + row * kWaveRowBytes + part * 2;
    // The bytes are read as signed, so 0xFF becomes -1, which OrderWave takes as no wave.
    kind = int8_t(pair[0]);
    count = int8_t(pair[1]);
    return true;
}

void XTrigger_Sweeper_Boss_Controller::OrderWave(XItemHandler_Sweeper_Boss* part, int32_t row, float delay)
{
    if (!part) return;
    row = std::clamp(row, 0, kWaveRows - 1);
    int32_t kind = -1, count = 0;
    // An empty pair returns before anything is written, so an earlier order in the machine stays
    // as it was.
    if (!GetWaveEntry(row, part->m_PartIndex, kind, count) || kind < 0 || count <= 0) return;
    part->m_WaveRow = row;
    part->m_HatchOrder = XItemHandler_Sweeper_Boss::kOrderNow;
    part->m_HatchDelay = delay;
}

void XTrigger_Sweeper_Boss_Controller::RequestSpecial()
{
    KWTrigger* link = GetLink(kSpecialLink);
    if (!link || !(link->m_State & STATE_DISABLED)) return;
    if (m_pManager)
        m_pManager->SendMessage(link, MSG_ENABLE, this);
    else
        link->ReceiveMessage(MSG_ENABLE, this);
    m_SpecialRequested = 1;
}

int32_t XTrigger_Sweeper_Boss_Controller::CountLivingCharacters() const
{
    // A pending special request holds one place until ProcessKind sees m_Dead on the special
    // trigger, which helps hold back the next wave.
    int32_t count = m_SpecialRequested ? 1 : 0;
    ForEachLivingCharacter(kCharacterList, [&](XItemHandler_AI_Character*) { ++count; });
    return count;
}

void XTrigger_Sweeper_Boss_Controller::RemoveCharacters()
{
    ForEachLivingCharacter(kCharacterList, [](XItemHandler_AI_Character* character) { character->RemoveSelf(); });
}

void XTrigger_Sweeper_Boss_Controller::OpenMachine()
{
    // The count restarts even when no machine can open, so six more releases are needed before the
    // next try.
    m_ReleasedCount = 0;
    if (m_PartCount <= 0) return;
    const int32_t start = int32_t(g_Random.Next() % uint32_t(m_PartCount));
    // Destroyed machines are passed over; with all destroyed none opens.
    for (int32_t k = 0; k < m_PartCount; ++k) {
        // Wraps around from a random start: with five machines and start 3 the order is 3, 4, 0,
        // 1, 2.
        XItemHandler_Sweeper_Boss* part = GetPart((start + k) % m_PartCount);
        if (!part || part->IsDestroyed()) continue;
        part->m_OpenOrder = XItemHandler_Sweeper_Boss::kOrderNow;
        part->m_OpenTimer = kOpenSeconds;
        return;
    }
}

void XTrigger_Sweeper_Boss_Controller::CreateHealthPickUp()
{
    if (m_pPickup) return;
    KWGeoFile* file = GetOrLoadGeoFile(kArenaFile, KWFixedString(kPickupName));
    if (!file || !file->GetImage()) return;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kPickupEntity), &XItemHandler_FinalBossHealth::s_Class);
    if (!item) return;
    KWItemHandler* handler = item->m_pHandler;
    if (!IsKindOf(handler, &XItemHandler_FinalBossHealth::s_Class)) {
        delete item;
        return;
    }
    if (KWItemAnimator* animator = CreateItemAnimator(file, kPickupEntity)) item->AddAnimator(animator);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItemLast(item, 2);
    SetItemListMask(item, 0x800);
    item->SetPosition(KWVector{60.0f * g_Random.NextFloat() - 30.0f, 0.0f, 5.0f, 0.0f});
    static_cast<XItemHandler_FinalBossHealth*>(handler)->m_pController = this;
    m_pPickup = item;
}

void XTrigger_Sweeper_Boss_Controller::PublishPartsDown()
{
    XGameApp* app = XGameApp::Get();
    if (!app) return;
    for (int32_t i = 0; i < kMaxParts; ++i) {
        const XItemHandler_Sweeper_Boss* part = GetPart(i);
        // Down means bound and at 0 hit points; a slot without a machine is published as 0, the
        // same as a standing one.
        app->m_FinalBossStatus.m_PartDown[i] = part && part->m_HitPoints == 0 ? 1 : 0;
    }
}

uint32_t XTrigger_Sweeper_Boss_Controller::ProcessKind()
{
    if (g_SoundClient) g_SoundClient->m_DistanceScale = kSoundDistanceScale;
    PublishPartsDown();

    KWTrigger* special = GetLink(kSpecialLink);
    if (m_SpecialRequested && IsKindOf(special, &XTrigger_AI_Character::s_Class) &&
        static_cast<XTrigger_AI_Character*>(special)->m_Dead)
        m_SpecialRequested = 0;

    // While nothing is bound, each pass ends in this branch and binding is tried again on the
    // next. The pass that succeeds ends here too, so the fight proper begins one pass later.
    if (m_PartCount == 0) {
        if (BindParts()) {
            m_MaxStage = kTopStage;
            OpenWaveTable();
        }
        for (int32_t i = 0; i < m_PartCount; ++i) {
            XItemHandler_Sweeper_Boss* part = GetPart(i);
            if (!part) continue;
            // m_HitPoints is a byte and LoadState does not limit the hit points: without the clamp
            // a saved 300 would wrap to 44.
            part->m_HitPoints = uint8_t(std::clamp(m_SavedHits[i], 0, 255));
            // Left as saved: the restored stage already counts this machine.
            if (part->m_HitPoints == 0) part->Destroy();
        }
        return kNothing;
    }

    // Must stay after the binding branch: m_MaxStage is 0 before binding, and this line would then
    // push a restored stage down to 0.
    m_Stage = std::min(m_Stage, m_MaxStage);

    XItemHandler_Sweeper_Boss_Corvax* boss = GetBoss();
    if (boss && m_Stage >= kFinalStage && !boss->m_FinalPhase) {
        // Set first, so this branch runs once per rider. Characters are removed before the final
        // link is enabled, which keeps anything that link adds to the list out of the removal.
        // Without a rider the phase does not begin and the waves go on.
        boss->m_FinalPhase = 1;
        if (XGameApp* app = XGameApp::Get()) app->m_FinalBossStatus.m_Phase = 1;
        KWTrigger* finalLink = GetLink(kFinalLink);
        if (!finalLink) return kNothing;
        RemoveCharacters();
        if (m_pManager)
            m_pManager->SendMessage(finalLink, MSG_ENABLE, this);
        else
            finalLink->ReceiveMessage(MSG_ENABLE, this);
    }
    // In the final phase a pass goes on only when the rider has set m_HopRequest, which is used up
    // here. Everything below, the pickup countdown included, stands still in between.
    if (boss && boss->m_FinalPhase) {
        if (!boss->m_HopRequest) return kNothing;
        boss->m_HopRequest = 0;
        m_WaveTimer = 10.0f;
    }

    // The sixth release trips this. While a machine is active the count is kept, so the opening
    // follows once none is.
    if (m_ReleasedCount > kReleasesToOpen) {
        bool anyActive = false;
        for (int32_t i = 0; i < m_PartCount; ++i)
            if (const XItemHandler_Sweeper_Boss* part = GetPart(i); part && part->IsActive()) anyActive = true;
        if (!anyActive) OpenMachine();
    }

    bool hatchBusy = false;
    for (int32_t i = 0; i < m_PartCount; ++i)
        if (const XItemHandler_Sweeper_Boss* part = GetPart(i); part && part->IsHatchBusy()) hatchBusy = true;
    // The next wave may be ordered with one character still living, but not while a hatch is busy.
    if (!hatchBusy && CountLivingCharacters() <= 1) {
        m_WaveTimer += 1.0f;
        if (m_WaveTimer > 0.0f) {
            // One random number serves the whole wave, so the machines share a row and differ in
            // column and delay (0, 20, 40, 60, 80). The row is r % 5 + stage * 5: stage 5 picks
            // from 25 to 29, stage 10 from 50 to 54, and from stage 14 on OrderWave clamps it to
            // 69.
            const uint32_t r = g_Random.Next();
            for (int32_t i = 0; i < m_PartCount; ++i)
                OrderWave(GetPart(i), int32_t(r % 5) + int32_t(m_Stage) * 5, float(i) * kHatchDelayStep);
            m_WaveTimer = 0.0f;
        }
    }

    // A frameFactor of 1 takes off a sixtieth of a second. The timer runs on below zero while a
    // pickup exists, so the next chance comes as soon as m_pPickup is cleared.
    m_PickupTimer -= g_FrameRate.frameFactor / 60.0f;
    if (m_PickupTimer < 0.0f && !m_pPickup) {
        // The wait is drawn anew even when the player is unhurt, so that chance is lost until the
        // next one. A random value of 0.4 gives 9 seconds.
        m_PickupTimer = 5.0f + 10.0f * g_Random.NextFloat();
        const XItemHandler_Player* player = g_PlayerHandler;
        if (player && player->m_Health < player->m_MaxHealth) CreateHealthPickUp();
    }
    return kNothing;
}

int32_t XTrigger_Sweeper_Boss_Controller::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kRecordSize);
    block.PutWord(0, m_Stage);
    for (int32_t i = 0; i < kMaxParts; ++i) {
        const XItemHandler_Sweeper_Boss* part = GetPart(i);
        // A machine that is unbound or gone is saved from m_SavedHits, so saving between a load
        // and the binding keeps the loaded hit points. The words lie at 4, 8, 12, 16 and 20,
        // filling the 24 bytes.
        block.PutWord(4 + 4 * i, uint32_t(part ? int32_t(part->m_HitPoints) : m_SavedHits[i]));
    }
    return block.Append(buffer);
}

bool XTrigger_Sweeper_Boss_Controller::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kRecordSize);
    if (!block.Read(buffer, size, "XTrigger_Script")) return false;
    // Limited before it is narrowed to a byte: a word of 256 cast directly would become stage 0.
    m_Stage = uint8_t(std::min<uint32_t>(block.Word(0), kTopStage));
    for (int32_t i = 0; i < kMaxParts; ++i) m_SavedHits[i] = int32_t(block.Word(4 + 4 * i));
    return true;
}
