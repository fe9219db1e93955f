/*
 * Turns a script's key events into a list of frame ranges and moves a time value between them.
 * ReadEvent builds the keys while the load state is kReading; GoToKey is refused until that state
 * is over, then sets a target and a direction. Each Advance moves the time, compares the key under
 * it with the target and reports to the listener. Load state, play mode, current key and target
 * key describe one situation together, so code that changes one must keep the others in step.
 */
#include "Code/Game/hud/XHudScriptTimeline.h"

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/core/KWLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int32_t FloorInt(float x) { return int32_t(std::floor(x)); }

}  // namespace

// Both ends count as inside: a key {10, 20} holds frames 10 and 20.
int32_t XHudScriptTimeline::KeyHolding(int32_t frame) const
{
    for (int i = 0; i < m_Keys.GetCount(); ++i)
        if (m_Keys[i].start <= frame && frame <= m_Keys[i].end) return i;
    return -1;
}

// An open event at frame 10 adds {10, 10}, and a close at 25 then makes it {10, 25}. A close
// applies to the key added last, so the order of the records matters.
bool XHudScriptTimeline::ReadEvent(const KWScriptEvent& e)
{
    if (m_LoadState != kReading || e.m_Type != kEventType) return false;
    // The record is read in place: nothing past its own length.
    if (e.m_Length < kEventBytes) {
        KWLogWarning("HUD script: a type-11 record of %u bytes is skipped", e.m_Length);
        return false;
    }
    const uint32_t id = e.Read<uint32_t>(12);
    const int32_t frame = e.m_Frame;
    if (id == kKeyOpenEvent) {
        // The general length check covers only the id at byte 12; the flags and key id read below
        // lie further on and need this longer minimum.
        if (e.m_Length < kKeyEventBytes) {
            KWLogWarning("HUD script: a key event of %u bytes is skipped", e.m_Length);
            return false;
        }
        if (KeyHolding(frame) >= 0) return false;
        XHudScriptKey key{};
        key.start = key.end = frame;
        key.flags = e.Read<uint32_t>(20);
        key.id = e.Read<int32_t>(28);
        // A short record leaves the rest of the copy zero, as the key was cleared above; a long
        // one is cut to the size of the array.
        std::memcpy(key.event, e.Bytes(), std::min<size_t>(e.m_Length, sizeof key.event));
        return m_Keys.Add(key) >= 0;
    }
    if (id == kKeyCloseEvent) {
        const int n = m_Keys.GetCount();
        if (n == 0) return false;
        XHudScriptKey& last = m_Keys[n - 1];
        // Keys never overlap: an end before the key's start, or one that would take in
        // another key's frames, is not taken.
        bool overlaps = frame < last.start;
        // Earlier keys need not lie at earlier frames. With {10, 20} stored and the last key
        // opened at 5, a close at 12 would take in frames 10 to 12 and is refused.
        for (int i = 0; i < n - 1 && !overlaps; ++i)
            overlaps = m_Keys[i].end >= last.start && m_Keys[i].start <= frame;
        if (overlaps) {
            KWLogWarning("HUD script: a key end at frame %d would overlap a key; skipped", frame);
            return false;
        }
        last.end = frame;
        return true;
    }
    return false;
}

bool XHudScriptTimeline::IsRealKey(int32_t key) const
{
    return key != kBetween && key != kBeforeFirst && key != kAfterLast && key >= 0 && key < m_Keys.GetCount();
}

// With clampEnds the ends win over keys, so time 0 gives kBeforeFirst even when a key starts at
// frame 0.
int32_t XHudScriptTimeline::KeyAt(float x, bool clampEnds) const
{
    if (clampEnds) {
        if (x <= 0.0f) return kBeforeFirst;
        if (x >= m_EndTime) return kAfterLast;
    }
    for (int i = 0; i < m_Keys.GetCount(); ++i) {
        const XHudScriptKey& k = m_Keys[i];
        if (!k.IsSingleFrame()) {
            if (float(k.start) <= x && x <= float(k.end)) return i;
        } else {
            // A single-frame key needs some tolerance because time is fractional. For a key at 12,
            // both 11.995 and 12.0005 match, while 12.5 does not.
            const float whole = std::floor(x + 0.01f);
            if (int32_t(whole) == k.start && x - whole < 0.001f) return i;
        }
    }
    return kBetween;
}

bool XHudScriptTimeline::GoToKey(float position, bool jump)
{
    if (m_LoadState == kNoScript || m_LoadState == kReading) return false;
    // Position 2.5 means halfway through key 2, which is frame 20 if that key is {10, 30}. The
    // small addition absorbs rounding: 1.99995 becomes key 2, and its slightly negative fraction
    // is clamped to 0.
    const int32_t k = FloorInt(position + 0.0001f);
    const float fraction = std::clamp(position - float(k), 0.0f, 1.0f);

    if (k < 0) {
        m_TargetKey = kBeforeFirst;
        m_TargetFraction = 0.0f;
        if (!jump) {
            m_LoadState = kMoving;
            m_PlayMode = kBackward;
        } else {
            m_CurrentKey = kBeforeFirst;
            m_Time = 0.0f;
            m_LoadState = kResting;
            m_PlayMode = kStopped;
            m_Flags |= kJumped;
        }
        return true;
    }
    if (k >= m_Keys.GetCount()) {
        m_TargetKey = kAfterLast;
        m_TargetFraction = 0.0f;
        // When the time is already on the end's whole frame there is nothing left to play, so even
        // a request without a jump rests at once.
        if (jump || FloorInt(m_Time) == FloorInt(m_EndTime)) {
            m_CurrentKey = kAfterLast;
            m_Time = m_EndTime;
            m_LoadState = kResting;
            m_PlayMode = kStopped;
            if (jump) m_Flags |= kJumped;
        } else {
            m_LoadState = kMoving;
            m_PlayMode = kForward;
        }
        return true;
    }

    const XHudScriptKey& key = m_Keys[k];
    const float point = key.PointAt(fraction);
    if (jump) {
        m_CurrentKey = m_TargetKey = k;
        m_TargetFraction = fraction;
        m_LoadState = kResting;
        m_PlayMode = kStopped;
        m_Time = point;
        m_Flags |= kJumped;
        // The listener is called from inside GoToKey here, after the state is settled. Advance can
        // also come this way when it has run past its target.
        m_Listener.OnTimelineKeyReached();
        return true;
    }
    const int32_t frame = FloorInt(m_Time);
    // A single-frame key counts as reached only at its exact frame, a range within 0.001 of the
    // wanted point. Otherwise playing starts, so that the time ends on the key.
    const bool there = key.IsSingleFrame()
                           ? frame == key.start && m_Time == float(frame)
                           : key.start <= frame && frame <= key.end && std::fabs(m_Time - point) < 0.001f;
    if (there) {
        if (m_LoadState == kMoving) m_LoadState = kResting;
        m_PlayMode = kStopped;
        m_CurrentKey = m_TargetKey = k;
        m_TargetFraction = 0.0f;
        return true;
    }
    m_LoadState = kMoving;
    m_TargetKey = k;
    m_TargetFraction = fraction;
    m_PlayMode = point > m_Time ? kForward : kBackward;
    return true;
}

bool XHudScriptTimeline::GoToKeyById(int32_t id, bool jump)
{
    for (int i = 0; i < m_Keys.GetCount(); ++i)
        if (m_Keys[i].id == id) return GoToKey(float(i), jump);
    return false;
}

// Ends a move at the key. The time snaps to a single frame or to either end of the script, but
// stays where it is inside a range. The listener is told last, so a new GoToKey from its callback
// is not overwritten here.
void XHudScriptTimeline::Arrive(int32_t key)
{
    m_CurrentKey = key;
    m_LoadState = kResting;
    m_PlayMode = kStopped;
    if (IsRealKey(key) && m_Keys[key].IsSingleFrame()) m_Time = float(m_Keys[key].start);
    else if (key == kBeforeFirst) m_Time = 0.0f;
    else if (key == kAfterLast) m_Time = m_EndTime;
    m_Listener.OnTimelineKeyReached();
}

XHudScriptTimeline::Step XHudScriptTimeline::Advance(float frameFactor)
{
    Step r;
    // Taken before anything moves, since a jump during this step may set kJumped itself.
    r.flagsAtStart = m_Flags & (kJumped | kFreshlyLoaded);
    r.oldTime = m_Time;
    if (m_LoadState == kNoScript || m_LoadState == kReading) return r;
    r.ran = true;

    // With speed 1, rate 3 and a frame factor of 1, the time moves three frames in this step.
    float step = m_Speed * m_Rate * frameFactor;
    if (m_PlayMode == kBackward) step = -step;
    else if (m_PlayMode == kStopped) step = 0.0f;
    r.step = step;

    r.oldFrame = FloorInt(m_Time + 0.01f);
    const int32_t keyOld = KeyAt(float(r.oldFrame));
    bool moved = false;
    r.newFrame = r.oldFrame;
    if (step != 0.0f) {
        m_Time = std::max(0.0f, std::min(m_Time + step, m_EndTime));
        r.newFrame = FloorInt(m_Time + 0.01f);
        moved = true;
    }

    // A target already behind the direction of travel is reached by a jump, now.
    if (m_LoadState == kMoving) {
        if (IsRealKey(m_TargetKey)) {
            const float point = m_Keys[m_TargetKey].PointAt(m_TargetFraction);
            const bool past = (m_PlayMode == kForward && m_Time > point) || (m_PlayMode == kBackward && m_Time < point);
            if (past) {
                const float before = m_Time;
                // With the target at 20 and a step from 19 to 22, the time is put back to exactly
                // 20. GoToKey also sets the resting state and calls the listener.
                GoToKey(float(m_TargetKey) + m_TargetFraction, true);
                if (m_Time != before) {
                    r.newFrame = FloorInt(m_Time + 0.01f);
                    moved = true;
                }
            }
        } else if (m_TargetKey == kAfterLast) {
            m_PlayMode = kForward;
        } else if (m_TargetKey == kBeforeFirst) {
            m_PlayMode = kBackward;
        }
    }

    const int32_t keyNow = moved ? KeyAt(m_Time) : keyOld;
    // The whole frame is looked up as well, so that a slight overshoot still finds a single-frame
    // key: at time 12.4 a key at 12 is missed by keyNow but found by keyNew.
    const int32_t keyNew = m_Time != float(r.newFrame) ? KeyAt(float(r.newFrame)) : keyNow;
    // The step ends here while the time stays in the current key and the whole frame has not
    // changed key, so the code below handles changes only.
    if (keyNow == m_CurrentKey && keyNew == keyOld) return r;

    if (m_LoadState == kMoving) {
        if (keyNew == m_TargetKey) {
            // Still more than a step from the point inside the target: not there yet.
            if (IsRealKey(keyNew)) {
                const XHudScriptKey& key = m_Keys[keyNew];
                if (!key.IsSingleFrame()) {
                    const float at = (m_Time - float(key.start)) / float(key.end - key.start);
                    if (std::fabs(m_TargetFraction - at) > std::fabs(step)) return r;
                } else if (m_PlayMode == kBackward && std::fabs(m_Time - float(key.start)) > std::fabs(step)) {
                    return r;
                }
            }
            Arrive(keyNew);
        } else if (keyNew == kBetween) {
            return r;
        } else if (IsRealKey(keyNew)) {
            // The current key changes on arrival, not in passing, so a wide key on the way can be
            // reported again on each step taken inside it.
            m_Listener.OnTimelineKeyPassed(keyNew);
        }
        // The callbacks above may have led to another script item, so the step stops before the
        // resting code reads the keys again, and the caller is told to repeat it.
        if (m_Listener.ScriptItemChanged()) {
            r.repeat = true;
            return r;
        }
    }

    // Resting at a key: hold, loop or ping-pong inside it.
    if (m_LoadState == kResting && IsRealKey(m_CurrentKey)) {
        const XHudScriptKey& key = m_Keys[m_CurrentKey];
        // Both tests need a non-zero step. Arrive stops playing, so later steps move inside the
        // key only if the play mode is set again.
        const bool pastEnd = step > 0.0f && m_Time > float(key.end);
        const bool pastStart = step < 0.0f && m_Time < float(key.start);
        // For a key {10, 20} and a time of 20.5, ping-pong goes back to 20 and turns round, a loop
        // restarts at 10 and drops the extra half frame, and a plain key stops at 20. Ping-pong
        // wins if both flags are set.
        if (key.flags & XHudScriptKey::kPingPong) {
            if (pastEnd) {
                m_PlayMode = kBackward;
                m_Time = float(key.end);
            } else if (pastStart) {
                m_PlayMode = kForward;
                m_Time = float(key.start);
            }
        } else if (key.flags & XHudScriptKey::kLoop) {
            if (pastEnd) m_Time = float(key.start);
            else if (pastStart) m_Time = float(key.end);
        } else {
            if (pastEnd) m_Time = float(key.end);
            else if (pastStart) m_Time = float(key.start);
            m_PlayMode = kStopped;
        }
    }
    return r;
}
