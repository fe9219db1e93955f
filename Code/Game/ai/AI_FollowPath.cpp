/*
 * Walks a character along a path by steering at a stored target point and testing the item's
 * position against the controller's current one. On arrival Update advances the controller, then
 * applies the data of the point just reached, which may switch the phase from walking to an
 * animation. A hold counter or the animation-end event switches it back. Setup must find the path
 * first, since GetBasePriority offers the state only then.
 */
#include "Code/Game/ai/AI_FollowPath.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XPath.h"

#include <cstring>

void AI_FollowPath::Setup(XItemHandler_AI_Character* owner, HashCode path, float speed)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Speed = speed;
    m_Controller.m_PathId = path;
    m_Controller.m_pItem = owner ? owner->GetItem() : nullptr;
    m_SetUp = m_Controller.AttachPath() ? 1 : 0;
    if (!m_SetUp) XLogError(kNoPathText, GetHashCodeName(path));
}

uint8_t AI_FollowPath::GetBasePriority() { return m_SetUp ? m_BasePriority : kNotEligible; }

void AI_FollowPath::EnterWalk()
{
    AI_Controller::Enter();
    m_Phase = kWalk;
    m_Controller.GetTargetPoint(&m_TargetPoint);
}

void AI_FollowPath::Enter() { EnterWalk(); }

void AI_FollowPath::ApplyPointData(const uint8_t data[8])
{
    uint16_t kind = 0, animation = 0;
    float time = 0.0f;
    std::memcpy(&kind, data, 2);
    std::memcpy(&animation, data + 2, 2);
    std::memcpy(&time, data + 4, 4);
    if (kind == DATA_PLAY_ONCE) {
        m_Animation = kAnimationBase + animation;
        m_Phase = kPlayOnce;
    } else if (kind == DATA_PLAY_FOR_TIME) {
        m_Animation = kAnimationBase + animation;
        // From a file: a time that is no number, or no positive one, holds for no frame.
        const float frames = time * 60.0f;
        // A time of 0.5 becomes 30 frames. The upper test keeps the conversion in range, as a
        // float of 2147483648 does not fit an int32_t.
        m_HoldCounter = frames > 0.0f ? (frames < 2147483520.0f ? int32_t(frames) : INT32_MAX) : 0;
        m_Phase = kPlayForTime;
    }
}

void AI_FollowPath::Advance()
{
    m_Controller.AdvanceToNextPoint();
    m_Controller.GetTargetPoint(&m_TargetPoint);
}

void AI_FollowPath::Update()
{
    XItemHandler_AI_Character* c = m_pOwner;
    XItem* item = c->GetItem();
    XPath* path = m_Controller.GetPath();
    if (m_Phase == kPlayForTime) {
        // A count of 30 set on arrival gives 30 animation requests, the arriving update's
        // included; the update after them walks again.
        if (m_HoldCounter-- <= 1) m_Phase = kWalk;
    } else if (m_Phase == kWalk && path && item &&
               path->IsWithinPointRadius(item->m_Position, m_Controller.m_TargetPoint)) {
        // The advance makes the point reached the controller's previous one.
        Advance();
        uint8_t data[8];
        if (path->GetPointData(int32_t(m_Controller.GetPreviousPointIndex()), data)) ApplyPointData(data);
    }
    // Tested afresh because either branch above may have changed the phase, and the new one takes
    // effect in this same update.
    if (m_Phase == kWalk) {
        c->SetDesiredHeadingTo(m_TargetPoint);
        c->MoveForward(m_Speed, -1.0f);
    } else {
        RequestAnimation(m_Animation);
    }
}

uint32_t AI_FollowPath::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    // A timed hold ignores the animation's end, so a short animation does not cut it off before
    // its counter runs out.
    if (record && m_Phase == kPlayOnce && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd)
        m_Phase = kWalk;
    return 0;
}
