#pragma once
// XHudMissionDisplay: the HUD's mission display (bit 0x10): the icons and progress of
// the first two active missions that have an icon.
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

class XHudMissionDisplay : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400007b;
    static constexpr int32_t kNoMissionIcon = 0x02000072;
    struct Row {
        int32_t model, text, anchor;
    };
    static constexpr Row kRows[2] = {{0x15000047, 0x45000056, 0x1500002f}, {0x15000048, 0x45000057, 0x15000030}};

    explicit XHudMissionDisplay(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}
    ~XHudMissionDisplay() override;

    void RebuildList();

    void Update() override;
    bool CanClose() override;
    void OnScriptLoaded() override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Mission display"; }

    GrowableArray<int32_t> m_MissionIds{0, 4};
};
