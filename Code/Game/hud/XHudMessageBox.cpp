/*
 * Shows queued messages one at a time by moving a timeline through numbered keys. At key 0
 * StartMessage moves the front of g_HudMessageQueue into m_Current and sets the timeline rate so
 * that key 1 is reached when the typing time is over. Keys 1 and 2 wait while the message has
 * choices and otherwise jump to key 3, from where the closing runs to key 4 and on to the next
 * message or the end. Update works beside the timeline: it moves the alphas, reads the choice
 * input and advances the typing. m_HasMessage tells both sides whether m_Current counts.
 */
#include "Code/Game/hud/XHudMessageBox.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/app/KWFrameRate.h"

#include <algorithm>
#include <cmath>

namespace {

// The reciprocal of kTicksPerChar: at 0.3 characters a tick 30 characters take 100 ticks. Change
// both together, or the typing no longer ends at m_TextDoneTime.
constexpr float kTypeSpeed = 0.3f;
constexpr float kTicksPerChar = 3.3333333f;
// ClosingTicks and FadeTexts hold its inverse, 2.5, as a literal; all three must agree.
constexpr float kClosingRate = 0.4f;
constexpr uint32_t kCentredLines = 0x1000;

int32_t TopMode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->GetTopMode() : -1;
}

bool SubtitlesOn() { return g_Subtitles != 0; }

}  // namespace

float XHudMessageBox::KeyStart(int32_t key)
{
    if (key >= 0 && key < m_Timeline.m_Keys.GetCount()) return float(m_Timeline.m_Keys[key].start);
    if (!(m_WarnedKeys & 1)) {
        m_WarnedKeys |= 1;
        XLogWarning("Message box script %08x has no key %d: read as frame 0", uint32_t(m_EntityId), key);
    }
    return 0.0f;
}

float XHudMessageBox::ClosingTicks()
{
    const float speed = m_Timeline.m_Speed;
    // With keys 3 and 4 lying 20 frames apart and a speed of 1: 20 * 2.5 = 50 ticks.
    return speed > 0 ? (KeyStart(4) - KeyStart(3)) * 2.5f / speed : 0.0f;
}

void XHudMessageBox::OnMessageQueued()
{
    if (!m_HasMessage || IsClosing()) {
        // The box stays in the HUD's slot: its owner pointer outlives the cancelled close.
        XHudScriptWnd** owner = m_ppOwner;
        CancelClose();
        m_ppOwner = owner;
        GoToKey(float(kBeforeFirst), true);
        GoToKey(0, false);
    }
}

void XHudForcedMessageBox::OnMessageQueued()
{
    if (!m_HasMessage) GoToKey(0, true);
}

bool XHudMessageBox::CanUpdate()
{
    const XGameApp* app = XGameApp::Get();
    if (!app || app->m_Modes.GetCount() == 0) return true;
    const int32_t top = app->GetTopMode();
    if (top >= 0 && top <= 3) return true;
    // The timeline stands still while the box fades.
    Update();
    return false;
}

void XHudMessageBox::OnKeyReached(int32_t key)
{
    switch (key) {
    case 0:
        // StartMessage comes first because it sets the rate for the run to key 1.
        StartMessage(FindText(kMessageText));
        m_ClosingPhase = 0;
        GoToKey(1, false);
        break;
    case 1:
    case 2:
        if (!m_HasMessage || m_Current.choiceCount <= 0) {
            m_Flags |= kJumped;
            GoToKey(3, true);
        } else {
            // No further key is requested, so the box waits here while HandleChoices moves between
            // keys 1 and 2.
            m_Timeline.m_Rate = 1.0f;
        }
        break;
    case 3:
        m_Timeline.m_Rate = kClosingRate;
        m_ClosingPhase = 1;
        GoToKey(4, false);
        break;
    case 4:
        m_Timeline.m_Rate = kClosingRate;
        m_HasMessage = 0;
        if (g_HudMessageQueue.GetCount() == 0)
            GoToKey(float(kTimelineEnd), false);
        else
            GoToKey(0, true);
        break;
    case kTimelineEnd:
        // The queue is checked again because a message may arrive during the run from key 4.
        if (g_HudMessageQueue.GetCount() == 0) {
            if (g_Hud) g_Hud->Hide(XHud::kMessageBox);
        } else {
            GoToKey(float(kBeforeFirst), true);
            GoToKey(0, false);
        }
        break;
    default: break;
    }
}

void XHudForcedMessageBox::OnKeyReached(int32_t key)
{
    if (key == 0) {
        // Returning here is what lets the box rest at key 0; going on would play to key 1 without
        // a new message.
        if (g_HudMessageQueue.GetCount() == 0) return;
        StartMessage(FindText(kMessageText));
        m_ClosingPhase = 0;
        GoToKey(1, false);
    } else if (key == 4) {
        m_HasMessage = 0;
        GoToKey(0, true);
    } else {
        XHudMessageBox::OnKeyReached(key);
    }
}

void XHudMessageBox::StartMessage(XHudTextChannel* text)
{
    if (!text || g_HudMessageQueue.GetCount() == 0) return;
    m_Current = g_HudMessageQueue[0];
    g_HudMessageQueue.RemoveRange(0, 1);
    m_HasMessage = 1;
    text->SetText(m_Current.textId, nullptr, true);
    m_Typed = 0;
    text->m_VisibleChars = (m_Current.textFlags & 0x1) ? -1 : 0;
    if ((m_Current.textFlags & 0xb) == 0xb) text->m_Flags |= kCentredLines | XHudTextChannel::kLayoutNeeded;

    const float now = g_GameItemEnv.m_WorldTime;
    const float length = float(text->m_Text.Length());
    const float closing = ClosingTicks();
    const float end = m_Current.endTime;
    if (!(end > 0) || end <= now) {
        m_TypeSpeed = kTypeSpeed;
        m_TextDoneTime = now + length * kTicksPerChar;
        m_CloseTime = m_TextDoneTime + closing;
    } else {
        // With an end time the closing must fit before it: now 1000, end 1300 and a closing of 50
        // put the end of typing at 1250.
        m_TextDoneTime = now > end - closing ? now + 1.0f : end - closing;
        m_CloseTime = end;
    }
    // A done time not after now (an empty text, or now exactly at end - C) would divide
    // by zero below: it becomes the next tick.
    if (m_TextDoneTime <= now) m_TextDoneTime = now + 1.0f;
    // The 20 extra characters leave reading time: 30 characters over 250 ticks are typed at 0.2 a
    // tick and done after 150, 100 ticks early.
    if (end > 0 && end > now) m_TypeSpeed = (length + 20.0f) / (m_TextDoneTime - now);
    const float speed = m_Timeline.m_Speed;
    // Spreads the frames left to key 1 over the typing time: 60 frames in 250 ticks at speed 1
    // give a rate of 0.24.
    if (speed > 0) m_Timeline.m_Rate = (KeyStart(1) - GetTime()) / ((m_TextDoneTime - now) * speed);
    if (!IsForced() && m_Current.speechId != -1)
        g_GameItemEnv.m_AudioManager.QueueSound(HashCode(m_Current.speechId), 0.5f);
}

void XHudMessageBox::FadeTexts(bool fade, bool immediate)
{
    const float speed = m_Timeline.m_Speed;
    const float span = speed > 0 ? (KeyStart(4) - KeyStart(3)) / speed * 2.5f : 0.0f;
    // A closing of 50 ticks gives 0.02 a call. An immediate fade, or a closing without length,
    // takes everything off in one call.
    const float step = immediate || span <= 0 ? 1.0f : 1.0f / span;
    for (int32_t id : {kMessageText, kChoiceTexts[0], kChoiceTexts[1]}) {
        XHudTextChannel* t = FindText(id);
        if (!t) continue;
        if (fade) {
            const float alpha = float(t->m_Colour >> 24) / 128.0f - step;
            t->SetAlpha(std::clamp(alpha, 0.0f, 1.0f));
        } else {
            t->SetAlpha(1.0f);
        }
    }
}

void XHudMessageBox::HandleChoices()
{
    if (!m_HasMessage || m_Current.choiceCount <= 0) return;
    XGameApp* app = XGameApp::Get();
    XGameControls* input = app ? app->GetInputDevice() : nullptr;
    if (!input) return;
    // Read once, so up and down pressed in the same frame cause one move at most.
    const int32_t k = GetCurrentKey();
    if (input->JustPressed(kUpAction) && k == 2) {
        GoToKey(1, false);
        PlaySound(kMoveSound);
    }
    if (input->JustPressed(kDownAction) && k == 1) {
        GoToKey(2, false);
        PlaySound(kMoveSound);
    }
    if (input->JustPressed(kSelectAction)) {
        if (k == 1) m_Current.choice = 0;
        if (k == 2) m_Current.choice = 1;
    }
    if (m_Current.choice != -1 && (input->JustPressed(kSelectAction))) {
        for (int32_t id : kChoiceTexts)
            if (XHudTextChannel* t = FindText(id)) t->m_Flags &= ~XHudTextChannel::kShown;
        for (int32_t id : kMarkers)
            if (XHudModelBinding* b = FindModelBinding(id))
                b->flags = (b->flags & ~XHudBinding::kShown) | XHudBinding::kDirty;
        PlaySound(kSelectSound);
    }
}

void XHudMessageBox::Update()
{
    const bool suspended = XHud::IsSuspended(XHud::kMessageBox);
    const bool hasChoices = m_HasMessage && m_Current.choiceCount > 0;
    // With subtitles off a message with choices stays visible, since the player has to answer it.
    const bool hidden = !SubtitlesOn() && !hasChoices;
    if (hidden) {
        m_Alpha = 0;
    } else {
        m_Alpha += (suspended ? -0.1f : 0.1f) * g_FrameRate.frameFactor;
        if (m_Alpha >= 1.0f) m_Alpha = 1.0f;
    }
    if (m_Alpha < 0.001f) {
        m_Alpha = 0;
        // Subtitles being off also brings the alpha to 0, so that alone must not close the box;
        // its timeline goes on to the end.
        if (!m_HasMessage && (!hidden || suspended) && g_Hud) {
            g_Hud->Hide(XHud::kMessageBox);
            return;
        }
    }
    // Suspension freezes fading, choices and typing from its first frame, because the alpha has
    // just dropped below 1.
    if (suspended && m_Alpha < 1.0f) return;
    FadeTexts(m_ClosingPhase != 0, false);
    if (TopMode() != XGameApp::kModeDemoExit) HandleChoices();
    if (XHudTextChannel* text = FindText(kMessageText); text && m_HasMessage) AdvanceText(text);
}

void XHudForcedMessageBox::Update()
{
    const bool hasChoices = m_HasMessage && m_Current.choiceCount > 0;
    const int32_t top = TopMode();
    const bool menuOnTop = top == XGameApp::kModePause || top == XGameApp::kModePad;
    const bool hidden = !SubtitlesOn() && !hasChoices;
    // This variant leaves m_Alpha alone and works through the text alphas: at once when subtitles
    // are off, step by step for the closing or a menu. Typing goes on beneath.
    if (hidden || m_ClosingPhase || menuOnTop)
        FadeTexts(true, !SubtitlesOn());
    else
        FadeTexts(false, false);
    if (!menuOnTop) HandleChoices();
    if (XHudTextChannel* text = FindText(kMessageText); text && m_HasMessage) AdvanceText(text);
}

// Flag bit 0x4 selects sentence pairs. Without it, a clear 0x1 types characters, 0xb shows the
// whole text and any other value steps through line pairs.
void XHudMessageBox::AdvanceText(XHudTextChannel* text)
{
    const uint32_t f = m_Current.textFlags;
    const float length = float(text->m_Text.Length());
    auto advance = [&] { m_Typed = std::min(m_Typed + m_TypeSpeed * g_FrameRate.frameFactor, length); };
    const XHudTextLayout& layout = text->m_Layout;
    if (!(f & 0x4) && !(f & 0x1)) {
        advance();
        text->m_VisibleChars = int32_t(m_Typed);
    } else if (!(f & 0x4) && (f & 0xb) == 0xb) {
        text->m_VisibleChars = -1;
    } else if (!(f & 0x4)) {
        // Line pairs: the pair holding the typed position.
        advance();
        if (layout.LineCount() == 0) {
            text->m_VisibleChars = text->m_MaxLines = text->m_FirstLine = 0;
            return;
        }
        const int32_t at = int32_t(m_Typed);
        for (int32_t i = 0; i < layout.LineCount(); ++i) {
            const XHudTextLine& line = layout.Line(i);
            if (at >= line.m_FirstChar && at <= line.m_LastChar) {
                text->m_FirstLine = i - i % 2;
                text->m_MaxLines = 2;
                text->m_VisibleChars = -1;
                return;
            }
        }
    } else {
        // Sentence pairs: the sentence (and inside a long one, the pair of lines) the
        // typed fraction reaches.
        advance();
        const int32_t count = layout.SentenceCount();
        if (layout.LineCount() == 0 || count == 0) {
            text->m_VisibleChars = text->m_MaxLines = text->m_FirstLine = 0;
            return;
        }
        // An empty text has no fraction typed.
        const float fraction = length > 0 ? m_Typed / length : 0.0f;
        // Half of 4 sentences gives index 2; the clamp is for a finished text, where the product
        // equals the count.
        const int32_t s = std::clamp(int32_t(fraction * float(count)), 0, count - 1);
        const XHudTextSentence& sentence = layout.Sentence(s);
        const int32_t end = sentence.m_EndLine < 0 ? layout.LineCount() : sentence.m_EndLine;
        const int32_t n = end - sentence.m_FirstLine;
        text->m_VisibleChars = -1;
        if (n <= 2) {
            text->m_FirstLine = sentence.m_FirstLine;
            text->m_MaxLines = std::max(n, 0);
            return;
        }
        const int32_t pairs = (n + 1) / 2;
        // With 4 sentences, fraction 0.7 is sentence 2 and 0.8 of the way through it. If it has 5
        // lines, that is 3 pairs, so w is 2 and the last pair shows one line.
        const float within = (fraction - float(s) / float(count)) / (1.0f / float(count));
        const int32_t w = std::clamp(int32_t(within * float(pairs)), 0, pairs - 1);
        text->m_FirstLine = sentence.m_FirstLine + 2 * w;
        text->m_MaxLines = std::min(2, end - text->m_FirstLine);
    }
}

// The answers are filled in as their texts enter, so they match the current message; with one
// choice the second text is refused.
bool XHudMessageBox::OnTextEnter(XHudTextChannel& text)
{
    if (text.m_Id == kMessageText) return m_HasMessage != 0;
    if (text.m_Id == kChoiceTexts[0]) {
        if (!m_HasMessage || m_Current.choiceCount < 1) return false;
        text.SetText(m_Current.choiceText1, nullptr, true);
        return true;
    }
    if (text.m_Id == kChoiceTexts[1]) {
        if (!m_HasMessage || m_Current.choiceCount < 2) return false;
        text.SetText(m_Current.choiceText2, nullptr, true);
        return true;
    }
    return true;
}

bool XHudForcedMessageBox::OnTextEnter(XHudTextChannel& text)
{
    if (text.m_Id == kMessageText) text.m_Flags &= ~XHudTextChannel::kPosRefreshOnFrame;
    return XHudMessageBox::OnTextEnter(text);
}

bool XHudMessageBox::OnModelEnter(XHudModelBinding& binding)
{
    for (int32_t id : kMarkers)
        if (binding.id == id) return m_HasMessage && m_Current.choiceCount >= 1;
    return true;
}

bool XHudMessageBox::CanClose()
{
    m_HasMessage = 0;
    ClearHudMessageQueue();
    return true;
}

void XHudMessageBox::Dismiss()
{
    if (m_Current.speechId != -1) {
        XAudioManager& audio = g_GameItemEnv.m_AudioManager;
        audio.m_PendingSound = -1;
        audio.m_Fading = 1;
    }
    // The queue is kept, unlike in CanClose, so key 4 goes on with the next message.
    m_HasMessage = 0;
    GoToKey(3, true);
}
