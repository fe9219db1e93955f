#include "Code/Game/hud/XHudScriptWnd.h"

#include "Code/Game/app/XStandInLog.h"

int64_t XHudScriptWnd::s_FailingScript = -1;
int32_t XHudScriptWnd::s_CloseFrames = 2;

XHudScriptWnd::~XHudScriptWnd()
{
    if (m_ppOwner && *m_ppOwner == this) *m_ppOwner = nullptr;
}

bool XHudScriptWnd::LoadScript(uint32_t entity, uint32_t file, int32_t index, float depth)
{
    (void)index, (void)depth;
    XStandInLog::Note("LoadScript", entity, file);
    m_ScriptId = entity;
    return int64_t(entity) != s_FailingScript;
}

void XHudScriptWnd::RefreshCamera() { XStandInLog::Note("RefreshCamera", m_ScriptId); }

void XHudScriptWnd::StartClose()
{
    if (IsClosing()) return;
    m_HudFlags |= kClosing;
    m_CloseCountdown = s_CloseFrames;
    if (m_CloseCountdown <= 0) m_Flags |= kDeletePending;
}

void XHudScriptWnd::GoToKey(float key, bool jump)
{
    m_TargetKey = key;
    if (jump) AdvanceAnimation();
}

void XHudScriptWnd::AdvanceAnimation()
{
    if (m_TargetKey < 0.0f) return;
    const int32_t key = m_TargetKey >= float(kTimelineEnd) ? kTimelineEnd : int32_t(m_TargetKey);
    m_TargetKey = -1.0f;
    if (key == m_ReachedKey) return;
    m_ReachedKey = key;
    OnKeyReached(key);
    if (key == kTimelineEnd) OnTimelineEnd();
}

bool XHudScriptWnd::Update()
{
    AdvanceAnimation();
    if (IsClosing() && !(m_Flags & kDeletePending) && --m_CloseCountdown <= 0) m_Flags |= kDeletePending;
    return true;
}
