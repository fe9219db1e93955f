/*
 * Formats a time in seconds as HUD text and applies it again on each update and when the text
 * channel enters, so the channel keeps showing the stored value.
 */
#include "Code/Game/hud/XHudTimer.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"

#include <cstdio>

void XHudTimer::SetValue(float seconds)
{
    m_Value = seconds;
    const int32_t whole = int32_t(seconds);
    const int32_t hundredths = int32_t(seconds * 100.0f) % 100;
    char text[32];
    // 125.5 seconds gives 02:05:50; minutes do not wrap into hours, so 3600 gives 60:00:00.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", whole / 60, whole % 60, hundredths);
    SetText(kText, text);
}

void XHudTimer::Update()
{
    XHud::FadeElement(*this, XHud::kTimer);
    SetValue(m_Value);
}

bool XHudTimer::CanClose()
{
    // At a frame factor of 1, an alpha of 1 takes about ten calls to run out.
    m_Alpha -= 0.1f * g_FrameRate.frameFactor;
    return m_Alpha <= 0.0f;
}

bool XHudTimer::OnTextEnter(XHudTextChannel& text)
{
    if (text.m_Id == kText) SetValue(m_Value);
    return true;
}

void XHudTimer::GetScreenRect(int32_t rect[4])
{
    const int32_t width = g_Display ? g_Display->m_Mode.screenWidth : 0;
    XHud::ElementRect(rect, width / 2 - 100, 10, 200);
}
