#pragma once
// The developer's browser for geometry files: lists the geometry files of the first
// mounted packed-file index and the sound-effect streams, loads one, lists its assets
// by kind and shows the selected asset through the window's item-environment view with
// a camera of its own, and writes reports about the file and the asset into two report
// windows. Driven by its menu bar, the pointer, the keyboard and controller 0.
//
// While a viewer lives, geometry files load automatically and sub-files are not
// released; the destructor restores both switches.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWStringArray.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class GeoViewerInfoWnd;
class KWGeoFile;
class KWItemAnimator;
class KWMenu;
struct KWGeoFileHeader;
struct KWPackedFileEntry;

class GeoViewer : public KWViewWnd {
public:
    // Asset kinds (an asset's menu id is its kind ORed with its index).
    enum AssetKind : uint32_t {
        kEntity = 0x1000,
        kAnim = 0x2000,
        kScript = 0x3000,
        kMap = 0x4000,
        kSkin = 0x5000,
        kParticle = 0x6000,
        kTexture = 0x7000,
        kSwoosh = 0x8000,
    };
    enum Command : int32_t {
        kCmdReset = 0x10000,
        kCmdGame = 0x10002,
        kCmdRestart = 0x10003,
        kCmdRebuildLists = 0x20000,
        kCmdRenderMode = 0x30000,  // .. 0x30006
        kCmdFullList = 0x40000,
        kCmdLoadElf = 0x50000,
        kCmdOpenWnd = 0x60000,
        kCmdFileReport = 0x70000,
        kCmdAssetReport = 0x80000,
        kCmdWatchWnd = 0x90000,
        kCmdResourceWnd = 0x90001,
        kCmdStatsWnd = 0x90002,
        kCmdClose = -1,
        kFirstFileCode = 0x1000000,
    };
    // Held pointer events (bits of m_Buttons).
    enum : uint32_t { kHeld1 = 1, kHeld4 = 2, kHeld32 = 4, kHeld64 = 8 };
    // The "File" lists.
    enum FileList { kAllFiles, kAnmFiles, kMapFiles, kAbcFiles, kErrFiles, kOldFiles, kUnusedList, kSfxFiles, kListCount };
    static constexpr int kHistorySize = 5;

    GeoViewer();
    ~GeoViewer() override;

    bool OnFirstUpdate() override;
    // Camera and model input, keyboard shortcuts and asset stepping.
    bool OnUpdate() override;
    // The preview of the selected asset (the text pass).
    bool OnDraw() override;
    void OnMouseDown(uint32_t buttons) override;
    void OnMouseUp(uint32_t buttons) override;
    void OnMouseMove(int32_t dx, int32_t dy) override;
    bool OnMenuCommand(int32_t command) override { return OnCommand(command); }

    // The viewer's command handler (always true).
    virtual bool OnCommand(int32_t id);

    // ----- Files -----
    void BuildFileLists();
    // Loads the file of the code (a stream entry: its sound bank); with history the code
    // goes first in the file history.
    void LoadFile(HashCode code, bool withHistory);
    // The next (+1) or previous (-1) present geometry file in name order, without history.
    void StepFile(int step);
    void AddToHistory(HashCode code);
    void WriteHistory();
    void BuildHistoryItems();
    // The loaded file (null while none is loaded) and its linked image (null when the
    // load failed).
    KWGeoFile* GetFile() const;
    KWGeoFileHeader* GetImage() const;

    // ----- Assets -----
    void BuildAssetMenus();
    // The number of assets of a kind in the loaded image (0 without one).
    int32_t CountAssets(uint32_t kind) const;
    // Selects asset 0 of the kind when the file has one.
    void SelectAsset(uint32_t kind);
    void ReleasePreview();

    // ----- View -----
    void ResetView();
    void UpdateCamera();
    void UpdateModel();
    void UpdateKeys();
    // The camera's world matrix (the inverse of its view).
    KWMatrix CameraWorld() const;

    // ----- Report windows -----
    void OpenFileReport();
    void OpenAssetReport();
    void ReportFile();
    void ReportSectionMemory(uint32_t subFile, uint32_t section);
    // The companion sizes of every asset of the type (in sub-file s, or all for -1);
    // 0 while no companion data is loaded.
    uint32_t SumCompanionSizes(uint32_t type, int32_t subFile) const;
    // A report window going away.
    void ForgetInfoWnd(GeoViewerInfoWnd* window);

    // ----- State (public for the viewer layout and the tests) -----
    PCCamera m_Camera;
    KWRenderState m_RenderState;
    KWMenu* m_pFileMenu = nullptr;
    KWMenu* m_pViewMenu = nullptr;
    KWMenu* m_pDisplayMenu = nullptr;
    KWMenu* m_pFileLists[kListCount] = {};
    HashCode m_FileHash = 0xffffffffu;
    uint32_t m_AssetKind = kEntity;
    int32_t m_AssetIndex = 0, m_ShownIndex = 0, m_SkinIndex = 0;
    HashCode m_History[kHistorySize] = {};
    uint8_t m_Paused = 0, m_FullList = 0, m_ApplyMotion = 0, m_DisplayMotion = 0, m_ApplyLights = 0;
    GeoViewerInfoWnd* m_pInfoWnd = nullptr;
    GeoViewerInfoWnd* m_pFileInfoWnd = nullptr;
    KWStringArray m_Labels;
    uint32_t m_Buttons = 0;
    int32_t m_MouseDelta[2] = {0, 0};
    int32_t m_PressPos[2] = {0, 0};
    float m_Zoom = 1.0f;
    KWMatrix m_BaseMatrix, m_InputMatrix, m_ModelMatrix;
    float m_Fov = 52.0f;
    float m_LsSelect = 0, m_VsSelect = 0;
    int32_t m_MaxLs = 100, m_MaxVs = 100;
    KWItemAnimator* m_pPreview = nullptr;
    float m_ScriptFrame = 0;
    float m_StepRepeat = 0;
    // Frames "-" / "=" (or their pad buttons) have been held, and the run accumulators.
    int32_t m_StepHeld[2] = {0, 0};
    float m_StepRun[2] = {0, 0};
    // The lighting block "Apply Lights" gives the viewer's render state.
    KWDrawLighting m_LightRecord = KWDrawLighting::Default();
    uint32_t m_WatchItems[3] = {};

private:
    // Keeps a copy of the text among the labels and returns it.
    const char* Label(const char* text);
    void AddHistoryItem(HashCode code);
    bool MakePreviewItem(HashCode code);
    void DrawPreview();
    void DrawTexture(int32_t index, int32_t count);
    void DrawMap(int32_t index, int32_t count);
    void StepAsset(int32_t by);
    void ApplyMotion();
    void DrawCycleMotion();
    // "Apply Lights" on: three lights straight ahead and a grey ambient colour in the
    // light record, which the render state carries as its lighting block; off: none.
    void ApplyLights();
    void PrintLoadError();

    bool m_SavedAutoLoad = false;
    bool m_SavedSubFileRelease = true;
};
