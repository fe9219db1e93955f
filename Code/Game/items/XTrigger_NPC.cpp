/*
 * Works out what a non-player character has to offer from the triggers it is linked to, and starts
 * its cut-scenes and tutorial. PostLink sets the mission id and flags that the later queries rest
 * on; the icon and the open-request test combine them with the player's mission table.
 * CheckRequestedItem can drop the mission id, after which those queries treat the NPC as having no
 * mission. Two flags go into the state record, while the mission id and the other flags are
 * derived from the links.
 */
#include "Code/Game/items/XTrigger_NPC.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/items/XTrigger_Tutorial.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_NPC::s_Class = {&XTrigger_AI_Character::s_Class, "XTrigger_NPC",
                                             int32_t(sizeof(XTrigger_NPC)), &XTrigger_NPC::Create, nullptr};

namespace {

// The mission's word 7: the requested gadget (1 to 16) when above 0.
int32_t RequestedGadget(const XTrigger_Mission* mission)
{
    return mission ? int32_t(mission->GetParameterWord(7)) : 0;
}

}  // namespace

void* XTrigger_NPC::Create() { return CreateOf<XTrigger_NPC>(); }

XTrigger_Mission* XTrigger_NPC::LinkedMission() const
{
    // The cast relies on the search accepting only links of this class.
    return static_cast<XTrigger_Mission*>(FindLinkOfClass(&XTrigger_Mission::s_Class, nullptr));
}

XTrigger_Tutorial* XTrigger_NPC::LinkedTutorial() const
{
    return static_cast<XTrigger_Tutorial*>(FindLinkOfClass(&XTrigger_Tutorial::s_Class, nullptr));
}

void XTrigger_NPC::PostLink()
{
    m_MissionId = kNoMission;
    // This also clears the two saved flags, so LoadState has to run after PostLink for its values
    // to last.
    m_RequestHandled = m_FinalCutscenePlayed = m_HasTutorial = m_RequestPending = 0;
    if (const XTrigger_Mission* mission = LinkedMission()) {
        m_MissionId = mission->GetMissionId();
        m_RequestPending = RequestedGadget(mission) > 0 ? 1 : 0;
    } else if (LinkedTutorial()) {
        // The tutorial is looked for only when no mission is linked, so a mission wins when both
        // are.
        m_HasTutorial = 1;
    }
}

uint32_t XTrigger_NPC::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    if (message & MSG_OFF) m_RequestHandled = 1;
    return XTrigger_AI_Character::ReceiveMessage(message, sender);
}

int32_t XTrigger_NPC::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kNpcStateRecordSize);
    PutCharacterFields(block);
    // Bytes 60 and 61 come straight after the 60 bytes of the character fields.
    block.PutByte(60, m_RequestHandled);
    block.PutByte(61, m_FinalCutscenePlayed);
    return block.Append(buffer);
}

bool XTrigger_NPC::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kNpcStateRecordSize);
    if (!block.Read(buffer, size, "XTrigger_NPC")) return false;
    TakeCharacterFields(block);
    m_RequestHandled = block.Byte(60);
    m_FinalCutscenePlayed = block.Byte(61);
    return true;
}

HashCode XTrigger_NPC::CheckRequestedItem()
{
    const int32_t gadget = RequestedGadget(LinkedMission());
    if (HasMission() && gadget >= 1 && gadget <= 16 && g_PlayerHandler) {
        // The gadget table refuses a gadget the player already holds.
        const int32_t answer = g_PlayerHandler->m_Upgrades.CanAdd(kGadgetBase + HashCode(gadget - 1), 1);
        if (answer != 1 && answer != 4) m_MissionId = kNoMission;
    }
    m_RequestPending = 0;
    return m_MissionId;
}

void XTrigger_NPC::PlayCutscene(int32_t kind)
{
    auto* cutscene = static_cast<XTrigger_Cutscene*>(FindLinkOfClass(&XTrigger_Cutscene::s_Class, nullptr));
    if (!cutscene) return;
    const uint32_t flags = GetNpcFlags();
    const XItem* item = m_pItem;
    if (flags & NPC_CUTSCENE_AT_NPC) {
        // The item may have moved away from the placement, so its position is preferred while it
        // exists.
        const KWVector at = item ? item->m_Position : m_Position;
        cutscene->m_Position = at;
        cutscene->m_CurrentPosition = at;
    }
    if (flags & NPC_CUTSCENE_ROTATION) cutscene->m_Rotation = item ? item->m_Rotation : m_Rotation;
    // A kind outside 0-3 (-1: no mission) names no script; the cut-scene still starts.
    const HashCode script = kind >= 0 && kind <= 3 ? m_Parameters[4 + kind] : kNoScript;
    cutscene->SetOverrideScript(script == kNoScript ? -1 : int32_t(script));
    if (kind == 3) m_FinalCutscenePlayed = 1;
    // The message goes last because it starts the cut-scene, which needs its placement and script
    // set by then.
    if (m_pManager) m_pManager->SendMessage(cutscene, XTriggerManager::kLinkDefaultMessage, this);
}

bool XTrigger_NPC::StartTutorial()
{
    XTrigger_Tutorial* tutorial = LinkedTutorial();
    if (!tutorial || tutorial->m_Finished) return false;
    if (!tutorial->m_Started) {
        if (m_pManager) m_pManager->SendMessage(tutorial, MSG_ON, this);
    } else if (tutorial->m_Step == XTrigger_Tutorial::STEP_WAITING) {
        tutorial->m_Step = XTrigger_Tutorial::STEP_REMINDER;
    }
    return true;
}

int32_t XTrigger_NPC::MissionState() const
{
    return g_PlayerHandler ? g_PlayerHandler->m_Missions.GetCount(m_MissionId) : -1;
}

int32_t XTrigger_NPC::GetInteractionIcon()
{
    if (!HasMission()) {
        if (m_HasTutorial) {
            const XTrigger_Tutorial* tutorial = LinkedTutorial();
            return !tutorial || tutorial->m_Finished ? kIconPlain : kIconOffer;
        }
        // The flag counts here only without a mission or tutorial, whereas HasOpenRequest tests it
        // first.
        return (GetNpcFlags() & NPC_ALWAYS_OFFERS) ? kIconOffer : kIconPlain;
    }
    return MissionState() == XMissionTable::kClosed ? kIconPlain : kIconOffer;
}

bool XTrigger_NPC::HasOpenRequest()
{
    if (GetNpcFlags() & NPC_ALWAYS_OFFERS) return true;
    if (m_HasTutorial) return LinkedTutorial() != nullptr;
    // The player is tested here because MissionState gives -1 without one, which is not a state
    // from the table.
    if (!HasMission() || !g_PlayerHandler) return false;
    return MissionState() != XMissionTable::kClosed;
}
