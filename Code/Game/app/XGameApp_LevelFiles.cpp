// The load steps of a level change that work on the six load lists: building and
// pruning the lists, requesting the wanted files and sub-files, waiting for them with
// emergency deloads, and releasing what the new level does not want.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

constexpr HashCode kNone = 0xFFFFFFFFu;
constexpr HashCode kLastLevelCode = 0x010000d9;
// Squared distance of the triggers whose resources a level change loads (30 units).
constexpr float kResourceRangeSq = 900.0f;

}  // namespace

void XGameApp::FailLevelLoad(HashCode file, const char* what)
{
    // The step machine reports it once, as the fatal data error.
    if (m_LevelLoadFailed) return;
    m_pFailedWhat = what;
    m_LevelLoadFailed = 1;
    m_FailedLevelFile = file;
}

bool XGameApp::BuildLevelFileList()
{
    if (uint32_t(m_CurrentLevel) < 0x01000000u || uint32_t(m_CurrentLevel) > kLastLevelCode)
        m_CurrentLevel = int32_t(kFrontEndLevel);
    if (m_Loading) m_WantedFiles.Add(HashCode(m_CurrentLevel));
    return true;
}

bool XGameApp::AddUpgradeResources()
{
    g_TriggerManager.CollectFilesInRange(m_WantedFiles, m_WantedSubFiles, kResourceRangeSq);
    XContinuePointManager& live = g_ContinuePointManager;
    if (m_FullLoad && m_Replay) {
        live.ClearFileLists();
    } else {
        for (HashCode f : live.m_Files) m_WantedFiles.Add(f);
        for (const XFilePair& p : live.m_SubFiles) m_WantedSubFiles.Add(p);
    }
    return true;
}

void XGameApp::AddWantedSubFile(HashCode file, HashCode subFile)
{
    if (m_Loading && file != kNone && subFile != kNone) m_WantedSubFiles.Add({file, subFile});
}

void XGameApp::PruneLoadLists()
{
    ::PruneLoadLists(m_WantedFiles, m_WantedSubFiles, m_UnwantedFiles, m_UnwantedSubFiles);
}

bool XGameApp::LoadWantedFiles()
{
    while (EmergencyDeload(&m_UnwantedFiles, &m_UnwantedSubFiles, true)) {
        if (m_WantedFiles.GetCount() == 0) return true;
        for (HashCode f : m_WantedFiles) {
            const KWGeoFile* file = LoadGeoFile(f, true, 0);
            if (!file && f == HashCode(m_CurrentLevel)) FailLevelLoad(f, "its own file");
        }
        m_WantedFiles.ClearGrowableArray(true);
    }
    return false;
}

bool XGameApp::LoadWantedSubFiles()
{
    while (EmergencyDeload(&m_UnwantedFiles, &m_UnwantedSubFiles, true)) {
        if (m_WantedSubFiles.GetCount() == 0) return true;
        for (const XFilePair& p : m_WantedSubFiles) {
            if (p.m_SubFile == kNullSubFile) continue;
            KWGeoFile* file = GetGeoFile(p.m_File);
            // A file still in the load queue (requested at the step before) is waited for.
            if (file && g_LoadQueue && (file->GetState() == KWFile::Queued || file->GetState() == KWFile::Loading))
                g_LoadQueue->WaitForFile(file, true);
            if (!file || !file->GetImage()) file = LoadGeoFile(p.m_File, false, 0);
            if (!file || !file->GetImage()) {
                FailLevelLoad(p.m_File, "the file of a wanted sub-file");
                continue;
            }
            file->GetImage()->LoadSubFile(p.m_SubFile, true, 0);
        }
        m_WantedSubFiles.ClearGrowableArray(true);
    }
    return false;
}

bool XGameApp::WaitForLoads()
{
    if (!EmergencyDeload(&m_UnwantedFiles, nullptr, true)) return false;
    g_GameItemEnv.RebuildMaps();
    return !IsAnythingLoading(true) && EmergencyDeload(nullptr, nullptr, true);
}

bool XGameApp::ReleasePreloadUnwanted()
{
    if (!EmergencyDeload(nullptr, nullptr, true)) return false;
    g_GameItemEnv.m_MusicLock = 0;
    m_UnwantedFiles.ClearGrowableArray(false);
    m_UnwantedSubFiles.ClearGrowableArray(false);
    AppendLoadedGeoFiles(m_UnwantedFiles);
    for (int i = m_UnwantedFiles.GetCount() - 1; i >= 0; --i)
        if (!CanUnloadGeoFile(m_UnwantedFiles[i])) m_UnwantedFiles.RemoveRange(i, 1);
    BuildSubFileList(m_UnwantedSubFiles, m_UnwantedFiles);
    UnloadGeoSubFileList(m_UnwantedSubFiles, "preload unwanted files", false);
    UnloadGeoFileList(m_UnwantedFiles, "preload unwanted files", false);
    return true;
}

bool XGameApp::ReleaseUnwanted()
{
    for (HashCode f : m_PreloadFiles) RemoveCodeFromList(m_UnwantedFiles, f);
    for (const XFilePair& p : m_PreloadSubFiles) RemovePairFromList(m_UnwantedSubFiles, p);
    UnloadGeoFileList(m_UnwantedFiles, "unwanted files", false);
    UnloadGeoSubFileList(m_UnwantedSubFiles, "unwanted files", false);
    m_PreloadFiles.ClearGrowableArray(true);
    m_PreloadSubFiles.ClearGrowableArray(true);
    m_UnwantedFiles.ClearGrowableArray(true);
    m_UnwantedSubFiles.ClearGrowableArray(true);
    g_NavMeshList.Update();
    return true;
}

void XGameApp::SetLevelFrameRate(HashCode level)
{
    const int32_t rate = GetLevelLogicRate(level);
    g_FrameRate.maxRate = uint32_t(rate);
    g_FrameRate.minRate = uint32_t(rate / 2);
    m_LogicRate = rate;
}
