/*
 * Reads the current level's code from the application, giving 0 when there is no application.
 */
#include "Code/Game/XCurrentLevel.h"

#include "Code/Game/XGameApp.h"

HashCode GetCurrentLevelCode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? HashCode(app->m_CurrentLevel) : 0;
}
