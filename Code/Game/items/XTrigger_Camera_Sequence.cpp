/*
 * Plays the shots as a state machine stepped by UpdateRange: idle, starting, playing, ending and
 * back to idle. Activate, reached by range or by message, sends the first shot's message at once,
 * but that shot's time only runs down in the playing state. PlayShot either starts a shot or hands
 * the camera back, and Finish restores the game mode and disables the trigger.
 */
#include "Code/Game/items/XTrigger_Camera_Sequence.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItem.h"

const KWClassRecord XTrigger_Camera_Sequence::s_Class = {&XTrigger::s_Class, "XTrigger_Camera_Sequence",
                                                         int32_t(sizeof(XTrigger_Camera_Sequence)),
                                                         &XTrigger_Camera_Sequence::Create, nullptr};

void* XTrigger_Camera_Sequence::Create() { return CreateOf<XTrigger_Camera_Sequence>(); }

void XTrigger_Camera_Sequence::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_SequenceState = STATE_IDLE;
}

void XTrigger_Camera_Sequence::Activate()
{
    // A message that arrives during a run is ignored, so the shots cannot restart midway.
    if (m_SequenceState != STATE_IDLE) return;
    // The state must be set before PlayShot: with no first link, PlayShot moves on to the ending
    // state or finishes at once, and a later assignment would undo that.
    m_SequenceState = STATE_STARTING;
    m_Shot = 0;
    PlayShot(0);
}

uint32_t XTrigger_Camera_Sequence::ProcessKind()
{
    XItemHandler_Camera* camera = g_CameraHandler;
    if (m_SequenceState != STATE_IDLE || !camera || !g_CameraSubject.m_pItem) return kNothing;
    const KWVector& at = g_CameraSubject.m_pItem->m_Position;
    const float dx = at.x - m_Position.x, dy = at.y - m_Position.y, dz = at.z - m_Position.z;
    // Word 6 is in tenths, so 50 gives a radius of 5, compared as 25 with the squared distance.
    const float radius = float(int32_t(m_Parameters[6])) * 0.1f;
    if (dx * dx + dy * dy + dz * dz <= radius * radius) Activate();
    return kNothing;
}

uint32_t XTrigger_Camera_Sequence::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ON) Activate();
    return kNothing;
}

namespace {

XHud* Hud()
{
    XGameApp* app = XGameApp::Get();
    return app ? app->GetHud() : nullptr;
}

void PushGameMode(int32_t mode)
{
    if (XGameApp* app = XGameApp::Get()) app->PushMode(mode);
}

}  // namespace

void XTrigger_Camera_Sequence::Finish()
{
    if (Flags() & FLAG_MESSAGE_BOX)
        if (XHud* hud = Hud()) hud->Hide(XHud::kMessageBox);
    PushGameMode(kModeGame);
    m_SequenceState = STATE_IDLE;
    m_State |= STATE_DISABLED;
}

void XTrigger_Camera_Sequence::PlayShot(int32_t i)
{
    // The first empty link ends the sequence: with links 0, 1 and 3 set, shot 3 never plays.
    if (i < kShotCount && GetLink(i)) {
        m_TimeLeft = GetParameter(i);
        SendMessageToLink(i, GetLinkMessage(i));
        return;
    }
    XItemHandler_Camera* camera = g_CameraHandler;
    if (Flags() & FLAG_FADE_BACK) {
        if (camera) camera->SetMode(1, false, kFadeTransition);
        // Finish is left to UpdateRange, which calls it once the view fades in; without the flag
        // it runs at once below.
        m_SequenceState = STATE_ENDING;
        return;
    }
    if (camera) camera->SetMode(1, false, 0);
    Finish();
}

uint32_t XTrigger_Camera_Sequence::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    // Without a game view nothing fades: both waits pass.
    const XGameView* view = XGameView::GetCurrent();
    const int32_t fade = view ? view->m_FadeMode : -1;
    switch (m_SequenceState) {
    case STATE_IDLE: return ProcessKind();
    case STATE_STARTING:
        // Any fade mode other than none or fade-in holds the first shot's clock.
        if (view && fade != XGameView::kFadeNone && fade != XGameView::kFadeIn) break;
        m_SequenceState = STATE_PLAYING;
        if (Flags() & FLAG_MESSAGE_BOX)
            if (XHud* hud = Hud()) hud->ShowMessageBoxForced();
        PushGameMode(kModeSequence);
        break;
    case STATE_PLAYING:
        // A frame factor of 1 takes off 1/60 second, so a 2 second shot lasts about 120 such
        // frames. PlayShot then writes the next shot's full time, and the overshoot is not carried
        // over.
        m_TimeLeft -= g_FrameRate.frameFactor / 60.0f;
        if (m_TimeLeft < 0.0f) PlayShot(++m_Shot);
        break;
    case STATE_ENDING:
        // Unlike in the starting state, kFadeNone does not pass here; with a view, only the
        // fade-in ends the wait.
        if (!view || fade == XGameView::kFadeIn) Finish();
        break;
    default: break;
    }
    return kNothing;
}
