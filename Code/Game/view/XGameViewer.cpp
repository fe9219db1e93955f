/*
 * Extends the geometry viewer with a choice of four background colours and with menu commands that
 * restart the program, either as the game or unchanged. Both restarts work by setting the
 * application's quit request.
 */
#include "Code/Game/view/XGameViewer.h"

#include "Kordwell/app/KWApp.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/render/KWMenu.h"

#include <cstring>

XGameViewer::XGameViewer()
{
    if (m_pMenu) {
        m_pMenu->AddItem("---------", kCmdSeparator);
        m_pMenu->AddItem("Game", kCmdGame);
        m_pMenu->AddItem("Restart", kCmdRestart);
    }
    m_Background = 0;
}

bool XGameViewer::OnUpdate()
{
    const uint32_t pressed = g_PadInput ? g_PadInput->m_RawPressed[1] : 0u;
    // The mask wraps the index from 3 to 0; below, adding 3 steps back by one, so 0 becomes 3.
    // Pressing both in one frame cancels out.
    if (pressed & 0x400000u) m_Background = uint8_t((m_Background + 1) & 3);
    if (pressed & 0x100000u) m_Background = uint8_t((m_Background + 3) & 3);
    m_ClearColour = kBackgrounds[m_Background];
    return GeoViewer::OnUpdate();
}

bool XGameViewer::OnMenuCommand(int32_t command)
{
    switch (command) {
    case kCmdSeparator: return true;
    case kCmdGame:
        // Back to the game: the restarted program starts without the word.
        if (g_App) {
            KWStringArray& words = g_App->m_StartupWords;
            for (int i = 0; i < words.GetCount(); ++i)
                if (std::strcmp(words[i].Text(), "viewer") == 0) {
                    words.RemoveRange(i, 1);
                    break;
                }
            g_App->m_QuitRequest = 2;
        }
        return true;
    case kCmdRestart:
        // The startup words stay untouched here, unlike in the command above.
        if (g_App) g_App->m_QuitRequest = 2;
        return true;
    default: return GeoViewer::OnCommand(command);
    }
}
