/*
 * Moves a machine through its states by orders, timers and signals. Orders and timers written from
 * outside start a movement, the state setters swap in the matching animator, and HandleEvent
 * stores that animator's signal until an update acts on it. The main part and the hatch advance
 * independently, so a wave can come out while the machine is closed. The hatch looks its wave up
 * in the controller, which also hears of each counted hit.
 */
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

const KWClassRecord XItemHandler_Sweeper_Boss::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Sweeper_Boss",
                                                          int32_t(sizeof(XItemHandler_Sweeper_Boss)),
                                                          &XItemHandler_Sweeper_Boss::Create, nullptr};

void* XItemHandler_Sweeper_Boss::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Sweeper_Boss));
    return mem ? new (mem) XItemHandler_Sweeper_Boss() : nullptr;
}

XItemHandler_Sweeper_Boss::~XItemHandler_Sweeper_Boss()
{
    // The controller hands out pointers to its machines, so it must drop this one before the
    // memory goes.
    if (m_pController) m_pController->ForgetPart(this);
}

// The codes run on from state 1 to 5, but destroyed is state 7 and takes the next code, so they
// are listed rather than computed. A result of 0 makes SwapAnimator keep the current animator.
HashCode XItemHandler_Sweeper_Boss::MainScript(int32_t state)
{
    switch (state) {
    case MAIN_CLOSED: return 0x04000258;
    case MAIN_OPENING: return 0x04000259;
    case MAIN_OPEN: return 0x0400025A;
    case MAIN_CLOSING: return 0x0400025B;
    case MAIN_HIT: return 0x0400025C;
    case MAIN_DESTROYED: return 0x0400025D;
    default: return 0;
    }
}

HashCode XItemHandler_Sweeper_Boss::HatchScript(int32_t state)
{
    // HATCH_OPEN (3) gives 0x0400025F + 2 = 0x04000261.
    return state >= HATCH_CLOSED && state <= HATCH_CLOSING ? HashCode(0x0400025F + (state - HATCH_CLOSED)) : 0;
}

void XItemHandler_Sweeper_Boss::SwapAnimator(KWItemAnimator*& current, HashCode script)
{
    XItem* item = GetItem();
    KWGeoFile* file = GetGeoFile(kArenaFile);
    KWItemAnimator* next = item && script && file && file->GetImage() ? CreateItemAnimator(file, script) : nullptr;
    if (!next) return;
    // The old animator is only flagged, not deleted here. Once `current` points to the new one, a
    // late signal from the old one no longer matches in HandleEvent.
    if (current) current->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    item->AddAnimator(next);
    current = next;
}

void XItemHandler_Sweeper_Boss::SetMainState(int32_t state)
{
    // Without this test, setting the same state again would restart its script and lose a signal
    // already received.
    if (state == m_MainState) return;
    SwapAnimator(m_pMainAnimator, MainScript(state));
    m_MainState = state;
    // A signal of 1 left over from the opening would otherwise end the next movement at once.
    m_MainSignal = 0;
}

void XItemHandler_Sweeper_Boss::SetHatchState(int32_t state)
{
    if (state == m_HatchState) return;
    SwapAnimator(m_pHatchAnimator, HatchScript(state));
    m_HatchState = state;
    m_HatchSignal = 0;
}

bool XItemHandler_Sweeper_Boss::Update()
{
    // The script step runs first, so the states below can act on a signal it raises in the same
    // update.
    const bool result = XItemHandler_Script::Update();
    if (XItem* item = GetItem()) item->SetEnvListBit2(false);
    UpdateMainState();
    UpdateHatchState();
    return result;
}

void XItemHandler_Sweeper_Boss::UpdateMainState()
{
    switch (m_MainState) {
    case MAIN_CLOSED:
        // The order stays set until the machine is open. One given while the machine is closing
        // therefore waits and takes effect once it is closed.
        if (m_OpenOrder == kOrderNow) SetMainState(MAIN_OPENING);
        break;
    case MAIN_OPENING:
        if (m_MainSignal == 1) {
            SetMainState(MAIN_OPEN);
            m_OpenOrder = 0;
        }
        break;
    case MAIN_OPEN:
        // Runs in seconds and must be set along with the order: at 0 the machine starts closing on
        // the first update after it has opened.
        if (m_OpenTimer > 0.0f)
            m_OpenTimer -= g_FrameRate.frameFactor / 60.0f;
        else
            SetMainState(MAIN_CLOSING);
        break;
    case MAIN_CLOSING:
        if (m_MainSignal == 1) SetMainState(MAIN_CLOSED);
        break;
    case MAIN_HIT:
        // A hit leads to closing, not back to open, so one opening allows at most one counted hit.
        if (m_MainSignal == 1) SetMainState(MAIN_CLOSING);
        break;
    // A destroyed machine ends up here, and neither a signal nor an order moves it on.
    default:
        break;
    }
}

void XItemHandler_Sweeper_Boss::UpdateHatchState()
{
    switch (m_HatchState) {
    case HATCH_CLOSED: {
        // A wave needs both the order and a row; either alone leaves the hatch closed.
        if (m_HatchOrder != kOrderNow || m_WaveRow == -1) break;
        if (m_HatchDelay > 0.0f) {
            // Counts updates, not seconds: after closing, the hatch waits 50 of them before the
            // next wave.
            m_HatchDelay -= 1.0f;
            break;
        }
        int32_t kind = -1, count = 0;
        if (m_pController) {
            m_pController->GetWaveEntry(m_WaveRow, m_PartIndex, kind, count);
            m_HatchOrder = 0;
            // Kind 6 releases nothing through the hatch, so the hatch stays shut; SpawnWaveMonster
            // passes it to the controller as a request.
            if (kind != 6) SetHatchState(HATCH_OPENING);
            for (int32_t n = 0; kind >= 0 && n < count; ++n) {
                ++m_pController->m_ReleasedCount;
                SpawnWaveMonster(kind, n);
            }
        }
        // With the row cleared the wave runs once, and the hatch rests until a new row is set.
        m_WaveRow = -1;
        break;
    }
    case HATCH_OPENING:
        if (m_HatchSignal == 1) {
            SetHatchState(HATCH_OPEN);
            m_HatchDelay = kHatchWait;
        }
        break;
    case HATCH_OPEN: {
        XItem* item = GetItem();
        float distanceSq = XGameItemEnv::kNoDistance;
        if (item) g_GameItemEnv.FindNearestItem(kHatchBlockList, item->m_Position, true, &distanceSq);
        // An item closer than 10 units (100 squared) pauses the countdown; it resumes where it
        // stopped and does not start over.
        if (distanceSq < kHatchBlockDistanceSq) break;
        m_HatchDelay -= 1.0f;
        if (m_HatchDelay <= 0.0f) SetHatchState(HATCH_CLOSING);
        break;
    }
    case HATCH_CLOSING:
        if (m_HatchSignal == 1) {
            SetHatchState(HATCH_CLOSED);
            m_HatchDelay = kHatchWait;
        }
        break;
    default:
        break;
    }
}

void XItemHandler_Sweeper_Boss::Destroy()
{
    if (XItem* item = GetItem()) PlaySoundAt(item->m_Position, kDestroyedSound, -1, nullptr);
    SetMainState(MAIN_DESTROYED);
}

bool XItemHandler_Sweeper_Boss::OnHit()
{
    if (m_MainState != MAIN_OPEN) return false;
    // The test keeps the unsigned byte from wrapping round to 255.
    if (m_HitPoints > 0) --m_HitPoints;
    if (m_HitPoints == 0)
        Destroy();
    else
        SetMainState(MAIN_HIT);
    if (m_pController) m_pController->RaiseStage();
    return true;
}

int XItemHandler_Sweeper_Boss::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() != kEventSignal) return XItemHandler_Script::HandleEvent(record, value, trigger);
    // The value is used only as an address to compare and is not read through, so a signal from an
    // unknown animator is ignored.
    const auto* source = reinterpret_cast<const KWItemAnimator*>(value);
    if (source && source == m_pMainAnimator)
        m_MainSignal = e.ArgInt(0);
    else if (source && source == m_pHatchAnimator)
        m_HatchSignal = e.ArgInt(0);
    return 0;
}

void XItemHandler_Sweeper_Boss::SpawnWaveMonster(int32_t kind, int32_t n)
{
    int32_t variant = 0;
    // Translates the wave kind into a character variant; kind 1 and unlisted kinds keep variant 0.
    switch (kind) {
    case 0: return;
    case 2: variant = g_Random.Next() % 100 < 50 ? 13 : 14; break;
    case 3: variant = 9; break;
    case 4: variant = 20; break;
    case 5: variant = 7; break;
    case 6:
        if (m_pController) m_pController->RequestSpecial();
        return;
    default: break;
    }
    XItem* machine = GetItem();
    if (!machine) return;
    // Monsters of one wave line up along z so that they do not overlap: n = 2 stands at 35 + 6 =
    // 41.
    const KWVector position{machine->m_Position.x, kSpawnHeight, kSpawnZ + kSpawnStep * float(n), 0.0f};
    XItem* item = XTrigger_AI_Character::SpawnCharacter(variant, 5, position, machine->m_Rotation.y);
    if (!item) return;
    auto* handler = static_cast<XItemHandler*>(item->m_pHandler);
    // The item is not registered yet, so it is still this method's to delete.
    if (!XTrigger_AI_Character::AttachPhysics(item, handler, nullptr)) {
        delete item;
        return;
    }
    XTrigger_AI_Character::RegisterCharacterItem(item);
    item->SetFadeLevel(1.0f);
    item->SetCurrentFade(1.0f);
    SetItemListMask(item, (item->m_GameListMask & ~0x8401u) | 0x100u);
    if (!handler) return;
    handler->CopyLightingFrom(this);
    handler->SetOwner(machine);
    if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class)) {
        auto* character = static_cast<XItemHandler_AI_Character*>(handler);
        character->OnSpawned(nullptr);
        // Added after OnSpawned so that the spawn step cannot overwrite them.
        character->m_BehaviourFlags |= kWaveBehaviourFlags;
    }
    handler->m_HandlerFlags |= 0x08;
}
