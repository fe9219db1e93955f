#pragma once
// The display: owns the main window and the device, updates and draws the window
// tree. This is the least form the application's frame loop needs; the device
// layer fills it in.
#include "Kordwell/core/KWMemory.h"

class KWDisplay : public KWObject {
public:
    virtual ~KWDisplay() = default;
    // Creates the main window and the device; false on failure.
    virtual bool Init() = 0;
    // Registers "VSync" under the watch section "Display".
    virtual void RegisterWatchItems() {}
    // Updates every window and deletes those marked closed.
    virtual void UpdateWindows() {}
    // Frame drawing: begin the scene, lay out the windows, end-of-frame drawing.
    virtual void BeginScene() {}
    virtual void LayoutWindows() {}
    virtual void EndFrame() {}
    // Presents the frame drawn by the previous tick; a lost device sets the
    // application's m_DeviceLost.
    virtual void Present() {}
    // Tries to get a lost device back; 1 when it works again.
    virtual int Recover() { return 1; }
    // Restores the gamma ramp found at start-up.
    virtual void RestoreGamma() {}
    // Pauses or resumes the movie players held by windows of the window list.
    virtual void SetMoviesPaused(bool) {}
    // The platform's handle of the main window (null when there is none).
    virtual void* GetMainWindow() { return nullptr; }
    // The heaps' out-of-memory recovery: every top-level window frees its caches, then
    // the display flushes its own.
    virtual void ReleaseWindowCaches() {}
    virtual void FlushCaches() {}
};

extern KWDisplay* g_Display;
