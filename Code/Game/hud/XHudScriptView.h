#pragma once
// XHudScriptView: the engine view window of a root HUD script element. Its update
// ticks the element, its drawing sets up a fixed camera and draws the element tree,
// and it owns up to two 3D item views (A and B) that draw chosen object bindings of
// the tree as 3D models over the HUD. Every script view is in the application's list
// of HUD views while it lives.
//
// When the display deletes the view while it is still its element's view, the
// element goes with it; an element that goes first forgets its view and closes it.
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XHudItemView;
class XHudScriptWnd;

class XHudScriptView : public KWViewWnd {
public:
    // The script view's camera: position (0, 0, -750), target 0, 4 degrees vertical.
    static constexpr float kCameraDistance = -750.0f;
    static constexpr float kFieldOfView = 0.06981317f;
    static constexpr uint16_t kClipSize = 1024;
    // The camera log's bit for the view cameras' commands.
    static constexpr uint32_t kCameraLogBit = 0x1;

    XHudScriptView();
    ~XHudScriptView() override;

    // Stores the element; answers its name.
    const char* SetElement(XHudScriptWnd* element);
    // Render flags, text, origin, background colour, rectangle and camera from the
    // element; particle systems of an earlier set-up are deleted.
    void Setup();
    // The rectangle becomes the element's screen rectangle (the whole display by default).
    void FitToScreen();
    // Clip size, target and position of the camera as the view starts with.
    void ResetCamera();
    XHudItemView* GetItemViewA();
    XHudItemView* GetItemViewB();
    void DestroyItemViewA();
    void DestroyItemViewB();

    bool OnUpdate() override;
    bool OnDraw() override;

    uint8_t m_Drawn = 1;  // the element was drawn in the last render
    XHudScriptWnd* m_pElement = nullptr;
    PCCamera m_Camera;
    XHudItemView* m_pItemViewA = nullptr;
    XHudItemView* m_pItemViewB = nullptr;

private:
    XHudItemView* GetItemView(XHudItemView*& slot, bool variantB);
    void DestroyItemView(XHudItemView*& slot);
};

// Camera commands in the camera log's formats (when the camera's log flags ask).
void LogHudCameraReset(KWCameraBase& camera, const KWVector& position, uint16_t clip);
// Whether the game is frozen for HUD drawing and ticking, and whether an element
// that asks (or the framework's flags) is let through.
bool HudFrozenFor(bool elementAsks);
