/*
 * Defines the global item environment, whose load, update and map refresh do nothing but note
 * their calls.
 */
#include "Code/Game/XGameItemEnv.h"

#include "Code/Game/XStandInLog.h"

XGameItemEnv g_GameItemEnv;

bool XGameItemEnv::LoadGlobalData()
{
    XStandInLog::Note("LoadGlobalData");
    return true;
}

void XGameItemEnv::Update() { XStandInLog::Note("WorldUpdate"); }

void XGameItemEnv::RefreshMaps() { XStandInLog::Note("RefreshMaps"); }
