// Stand-in for the level flow (the level-flow issue builds the loading state machine):
// a level change request is stored as it will be, and each step of the change reports
// busy, step-busy or done as the counters on the application say; done commits the
// request and leaves the level-change mode.
#include "Code/Game/XGameApp.h"
#include "Code/Game/XStandInLog.h"

void XGameApp::RequestLevelChange(int32_t state, HashCode level, int32_t entry, bool force)
{
    if (m_Loading) return;
    XStandInLog::Note("RequestLevelChange", uint32_t(state), level);
    if (m_CurrentState == kStateNone) m_CurrentState = kStateBoot;
    m_RequestedLevel = int32_t(level);
    m_RequestedEntry = entry;
    m_RequestedState = state;
    m_Loading = 1;
    m_FullLoad = (int32_t(level) != m_CurrentLevel || state != m_CurrentState || force) ? 1 : 0;
    OnLevelChangeRequested();
}

bool XGameApp::StepLevelLoad()
{
    XStandInLog::Note("LoadStep");
    m_StepBusy = m_LoadStepBusy;
    if (--m_LoadStepsLeft > 0) return false;
    m_LoadStepsLeft = 1;
    m_StepBusy = 0;
    m_Loading = 0;
    m_PreviousState = m_CurrentState;
    m_PreviousLevel = m_CurrentLevel;
    m_CurrentState = m_RequestedState;
    m_CurrentLevel = m_RequestedState == kStateFrontEnd ? int32_t(kFrontEndLevel) : m_RequestedLevel;
    PopMode(kModeLevelChange, true);
    return true;
}
