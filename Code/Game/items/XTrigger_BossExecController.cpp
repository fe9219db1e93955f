#include "Code/Game/items/XTrigger_BossExecController.h"

const KWClassRecord XTrigger_BossExecController::s_Class = {
    &XTrigger::s_Class, "XTrigger_BossExecController", int32_t(sizeof(XTrigger_BossExecController)),
    &XTrigger_BossExecController::Create, nullptr};

void* XTrigger_BossExecController::Create() { return CreateOf<XTrigger_BossExecController>(); }
