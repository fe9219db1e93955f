// The pointer feed: SDL pointer events become the application's messages, whose
// positions the application turns into back-buffer pixels for the mouse position
// record and whose buttons reach the captured window, the frontmost popup or the
// window under the pointer.
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/ScopedScreen.h"
#include "Kordwell/app/KWApp.h"
#include "Kordwell/render/KWWnd.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using apptest::TestApp;
using Platform::AppEvent;

namespace {

struct PointerWnd : KWWnd {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void OnMouseDown(uint32_t b) override { log->push_back(name + "+" + std::to_string(b)); }
    void OnMouseUp(uint32_t b) override { log->push_back(name + "-" + std::to_string(b)); }
};

SDL_Event Motion(int32_t x, int32_t y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event Button(uint8_t button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    return e;
}

SDL_Event Wheel(int32_t y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}

// An application that is not run: its scripted messages are handled one by one
// against a 640 x 480 display with windows A (left half) and B (right half).
class PCAppPointer : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (PointerWnd* w : {&a, &b}) {
            w->log = &log;
            display.AddWindow(w);
        }
        a.name = "A";
        a.SetRectValues(0, 0, 320, 480);
        b.name = "B";
        b.SetRectValues(320, 0, 320, 480);
        a.UpdateScreenRects();
        b.UpdateScreenRects();
    }
    void TearDown() override
    {
        display.m_Windows.Remove(&a.m_ListNode);
        display.m_Windows.Remove(&b.m_ListNode);
    }
    // Queues an SDL event of a window of the given size; false when it means nothing.
    bool Sdl(const SDL_Event& e, int32_t windowWidth = 640, int32_t windowHeight = 480)
    {
        return app.events.Sdl(e, windowWidth, windowHeight);
    }
    void Feed()
    {
        AppEvent e{};
        while (app.events.Poll(e) && e.kind != AppEvent::Quit) app.HandleEvent(e);
    }

    TestApp app;
    StubDisplay display;
    KWMousePos mouse{0, 0};
    PointerWnd a, b;
    std::vector<std::string> log;
    TestSupport::ScopedScreen screen{display, &mouse};
};

}  // namespace

TEST_F(PCAppPointer, WindowPositionsBecomeBackBufferPixels)
{
    struct Case {
        const char* what;
        int32_t areaW, areaH, x, y, originX, wantX, wantY;
    } cases[] = {
        {"windowed 1:1, corner", 640, 480, 0, 0, 0, 0, 0},
        {"windowed 1:1, far corner", 640, 480, 639, 479, 0, 639, 479},
        {"windowed 1:1, middle", 640, 480, 321, 200, 0, 321, 200},
        {"full screen, corner", 1920, 1080, 0, 0, 0, 0, 0},
        {"full screen, far corner", 1920, 1080, 1919, 1079, 0, 639, 479},
        {"full screen, centre", 1920, 1080, 960, 540, 0, 320, 240},
        {"full screen, pixel centres", 1920, 1080, 3, 2, 0, 1, 1},
        {"full screen, left of and above", 1920, 1080, -1, -1, 0, -1, -1},
        {"full screen, right of and below", 1920, 1080, 1920, 1080, 0, 640, 480},
        {"no window size", 0, 0, 17, 23, 0, 17, 23},
        {"no window width", 0, 1080, 17, 23, 0, 17, 23},
        {"no window height", 1920, 0, 17, 23, 0, 17, 23},
        {"display origin", 1920, 1080, 960, 540, 8, 312, 240},
    };
    for (const Case& c : cases) {
        display.m_OriginX = c.originX;
        ASSERT_TRUE(Sdl(Motion(c.x, c.y), c.areaW, c.areaH));
        Feed();
        EXPECT_EQ(mouse.x, c.wantX) << c.what;
        EXPECT_EQ(mouse.y, c.wantY) << c.what;
    }
}

TEST_F(PCAppPointer, ButtonsAndWheelBecomeBits)
{
    struct Case {
        SDL_Event event;
        bool translated;
        AppEvent::Kind kind;
        int32_t bits;
    } cases[] = {
        {Button(SDL_BUTTON_LEFT, true), true, AppEvent::PointerDown, 1},
        {Button(SDL_BUTTON_RIGHT, false), true, AppEvent::PointerUp, 2},
        {Button(SDL_BUTTON_MIDDLE, true), true, AppEvent::PointerDown, 4},
        {Button(SDL_BUTTON_X1, true), true, AppEvent::PointerDown, 8},
        {Button(SDL_BUTTON_X2, false), true, AppEvent::PointerUp, 16},
        {Button(6, true), false, AppEvent::Quit, 0},
        {Wheel(1), true, AppEvent::PointerDown, 32},
        {Wheel(-2), true, AppEvent::PointerDown, 64},
        {Wheel(0), false, AppEvent::Quit, 0},
    };
    for (const auto& c : cases) {
        AppEvent out{AppEvent::Quit, 0};
        EXPECT_EQ(Platform::TranslateEvent(c.event, 640, 480, out), c.translated) << c.bits;
        if (!c.translated) continue;
        EXPECT_EQ(out.kind, c.kind) << c.bits;
        EXPECT_EQ(out.value, c.bits);
    }
}

TEST_F(PCAppPointer, ButtonsGoToCaptureThenPopupThenTheWindowUnderThePointer)
{
    // Full screen: (1850, 100) of 1920 x 1080 is back-buffer pixel (616, 44), over B;
    // taken as back-buffer pixels it would be over nothing.
    Sdl(Motion(1850, 100), 1920, 1080);
    Sdl(Button(SDL_BUTTON_LEFT, true));
    Sdl(Button(SDL_BUTTON_LEFT, false));
    Sdl(Wheel(1));
    Sdl(Wheel(-1));
    Sdl(Button(SDL_BUTTON_MIDDLE, true));
    Sdl(Button(SDL_BUTTON_MIDDLE, false));
    Sdl(Button(SDL_BUTTON_X2, true));
    Sdl(Button(SDL_BUTTON_X2, false));
    Feed();
    EXPECT_EQ(log, (std::vector<std::string>{"B+1", "B-1", "B+32", "B+64", "B+4", "B-4", "B+16", "B-16"}));

    // The frontmost popup goes before the window under the pointer, the captured
    // window before both.
    log.clear();
    display.m_pPopupWnd = &a;
    Sdl(Button(SDL_BUTTON_RIGHT, true));
    Sdl(Button(SDL_BUTTON_RIGHT, false));
    Feed();
    display.m_pPopupWnd = nullptr;
    display.m_pCaptureWnd = &a;
    Sdl(Button(SDL_BUTTON_LEFT, true));
    Sdl(Button(SDL_BUTTON_X1, true));
    Sdl(Button(SDL_BUTTON_X1, false));
    Feed();
    display.m_pCaptureWnd = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"A+2", "A-2", "A+1", "A+8", "A-8"}));

    // Outside the picture no window is hit.
    log.clear();
    Sdl(Motion(-3, 100), 1920, 1080);
    Sdl(Button(SDL_BUTTON_LEFT, true));
    Feed();
    EXPECT_TRUE(log.empty());
}
