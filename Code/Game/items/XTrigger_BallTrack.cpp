/*
 * Runs a ball track as the handler of an item made without a geometry file. The on message creates
 * the item, adds it to the item environment and has the handler build the track from the parameter
 * words. Off messages reach the track through GetTrack, which looks it up from m_pItem each time,
 * so no second pointer has to be kept in step.
 */
#include "Code/Game/items/XTrigger_BallTrack.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Track.h"
#include "Kordwell/world/KWItemEnv.h"

const KWClassRecord XTrigger_BallTrack::s_Class = {&XTrigger::s_Class, "XTrigger_BallTrack",
                                                   int32_t(sizeof(XTrigger_BallTrack)), &XTrigger_BallTrack::Create,
                                                   nullptr};

void* XTrigger_BallTrack::Create() { return CreateOf<XTrigger_BallTrack>(); }

uint32_t XTrigger_BallTrack::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    KWTrigger::ProcessKind();
    return kNothing;
}

XItemHandler_Track* XTrigger_BallTrack::GetTrack() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Track::s_Class) ? static_cast<XItemHandler_Track*>(handler) : nullptr;
}

uint32_t XTrigger_BallTrack::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // The word is compared as signed: 0xFFFFFFFF counts as -1 and leaves pattern mode off, and off
    // messages then do nothing.
    const bool patternMode = int32_t(m_Parameters[1]) > 0;
    if ((message & MSG_ON) && !(m_State & STATE_ITEM_ACTIVE)) {
        if (!m_pItem) {
            XItem* item = XGameItemEnv::CreateItem(nullptr, -1, &XItemHandler_Track::s_Class);
            if (item) {
                item->SetOwnerTrigger(this);
                if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 1, 0);
                // GetTrack reads m_pItem, so this must be set before the track is looked up and
                // built.
                m_pItem = item;
                if (XItemHandler_Track* track = GetTrack())
                    track->Build(this, m_Parameters[0], patternMode, int32_t(m_Parameters[2]),
                                 int32_t(m_Parameters[3]), int32_t(m_Parameters[5]), GetParameter(4));
            }
        }
        // Base activation runs even when no item could be made.
        XTrigger::Activate();
    }
    if ((message & MSG_OFF) && (m_State & STATE_ITEM_ACTIVE) && patternMode) {
        XItemHandler_Track* track = GetTrack();
        if (track && track->m_Paused)
            RemoveItem(true);
        else if (track)
            track->m_Paused = 1;
    }
    return kNothing;
}
