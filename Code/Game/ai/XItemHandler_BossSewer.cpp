#include "Code/Game/ai/XItemHandler_BossSewer.h"

#include "Code/Game/app/XGameApp.h"

#include <new>

const KWClassRecord XItemHandler_BossSewer::s_Class = {&XItemHandler_Character::s_Class, "XItemHandler_BossSewer",
                                                       int32_t(sizeof(XItemHandler_BossSewer)),
                                                       &XItemHandler_BossSewer::Create, nullptr};

XItemHandler_BossSewer::XItemHandler_BossSewer()
{
    if (XGameApp* app = XGameApp::Get()) app->m_pSewerBoss = this;
}

XItemHandler_BossSewer::~XItemHandler_BossSewer()
{
    XGameApp* app = XGameApp::Get();
    if (app && app->m_pSewerBoss == this) app->m_pSewerBoss = nullptr;
}

void* XItemHandler_BossSewer::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossSewer));
    return mem ? new (mem) XItemHandler_BossSewer() : nullptr;
}
