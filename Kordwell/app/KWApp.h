#pragma once
// The engine application: fixes the order of the engine's start-up and shutdown
// steps and of one frame's update. The PC application adds the platform and the
// main loop; the game derives from that.
#include "Kordwell/core/KWString.h"
#include "Kordwell/core/KWStringArray.h"

#include <cstdint>

struct KWMousePos {
    int32_t x;
    int32_t y;
};

class KWApp {
public:
    KWApp();
    virtual ~KWApp();
    KWApp(const KWApp&) = delete;
    KWApp& operator=(const KWApp&) = delete;

    // Text of the data sub-folder (none for the engine).
    virtual const char* GetDataFolder() { return nullptr; }
    // The folder that holds "DATA" ("" until the display has set it: the working folder).
    virtual const char* GetDataRoot() const { return ""; }

    virtual bool InitPlatform() = 0;
    virtual bool InitEngine();
    virtual bool InitGame() = 0;
    virtual void ShutdownGame() = 0;
    // Returns the exit code.
    virtual int ShutdownEngine();
    virtual bool ShutdownPlatform() = 0;

    // Engine start-up steps: true on success.
    virtual bool CreateDisplay();
    virtual bool CreatePads();
    virtual bool CreateKeyboard();
    virtual bool CreateMousePosition();
    virtual bool CreateSoundClient();
    virtual bool CreateReserved() { return true; }
    virtual bool CreateFileSystem();
    virtual bool CreateWatcher();
    virtual bool CreateTraceControl();

    // Engine shutdown steps.
    virtual void DestroyDisplay();
    virtual void DestroyPads();
    virtual void DestroyKeyboard();
    virtual void DestroyMousePosition();
    virtual void DestroySoundClient();
    virtual void DestroyFileSystem();
    virtual void DestroyItemEnv();
    virtual void DestroyWatcher();
    virtual void DestroyTraceControl();

    // One frame; false ends the main loop.
    virtual bool Tick() = 0;
    virtual void Update();
    virtual void Render();
    virtual void UpdateScene();
    virtual void UpdateInput();
    virtual void UpdateSound();
    virtual void UpdateKeyboard();
    virtual void UpdatePreLogic() {}
    virtual void UpdateFileSystem();
    virtual void UpdateMemory();
    virtual void UpdateGame() {}

    virtual void SetEscQuits(bool flag) { (void)flag; }

    // Application name: forms the instance-lock name and the window class name.
    KWString m_Name = "Please Set App Name";
    // 0 runs; any other value ends the main loop; 2 also restarts the program.
    int32_t m_QuitRequest = 0;
    // Why the program ends (set by the game with the quit request).
    int32_t m_ExitReason = 0;
    // Words the game layer looks in (the engine puts nothing in).
    KWStringArray m_StartupWords;
    // The logic step gate (see Update) applies only while this is set.
    uint8_t m_StepGateEnabled = 0;
    // Logic step mode: 0 every frame, 2 one frame in twelve, any other value never.
    int32_t m_StepMode = 0;
    int32_t m_StepCounter = 0;
    // Whether this frame's input and game steps run.
    uint8_t m_RunLogic = 1;
    // The engine start-up step that failed last (null when InitEngine succeeded).
    const char* m_FailedStartupStep = nullptr;
};

extern KWApp* g_App;
extern KWMousePos* g_MousePos;
