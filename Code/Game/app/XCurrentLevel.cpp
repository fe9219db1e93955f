/*
 * Asks the application anew on each call and caches nothing.
 */
#include "Code/Game/app/XCurrentLevel.h"

#include "Code/Game/app/XGameApp.h"

HashCode GetCurrentLevelCode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? HashCode(app->m_CurrentLevel) : 0;
}
