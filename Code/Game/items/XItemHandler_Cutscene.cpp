#include "Code/Game/items/XItemHandler_Cutscene.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Cutscene.h"

#include <cstring>
#include <new>

const KWClassRecord XItemHandler_Cutscene::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Cutscene",
                                                      int32_t(sizeof(XItemHandler_Cutscene)),
                                                      &XItemHandler_Cutscene::Create, nullptr};

void* XItemHandler_Cutscene::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Cutscene));
    return mem ? new (mem) XItemHandler_Cutscene() : nullptr;
}

XItemHandler_Cutscene::XItemHandler_Cutscene() { ClearQuestion(); }

XItemHandler_Cutscene::~XItemHandler_Cutscene()
{
    g_GameItemEnv.m_StateFlags &= uint8_t(~XGameItemEnv::kStateCutscenePlaying);
    if (m_SuppressedAi) g_GameItemEnv.m_StateFlags &= uint8_t(~XGameItemEnv::kStateAiSuppressed);
}

XTrigger_Cutscene* XItemHandler_Cutscene::GetCutsceneTrigger() const
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Cutscene::s_Class) ? static_cast<XTrigger_Cutscene*>(trigger) : nullptr;
}

void XItemHandler_Cutscene::ClearQuestion()
{
    std::memset(m_Question, 0, sizeof(m_Question));
    const int16_t noFrame = -1;
    const int32_t noId = -1;
    std::memcpy(m_Question + 0, &noFrame, 2);
    std::memcpy(m_Question + 4, &noId, 4);
    m_QuestionEndFrame = -1.0f;
}

XItemHandler_Cutscene::Question XItemHandler_Cutscene::GetQuestion() const
{
    Question q{};
    std::memcpy(&q.m_StartFrame, m_Question + 0, 2);
    std::memcpy(&q.m_Length, m_Question + 2, 2);
    std::memcpy(&q.m_Options, m_Question + 4, 4);
    std::memcpy(&q.m_Script0, m_Question + 8, 4);
    std::memcpy(&q.m_Script1, m_Question + 12, 4);
    std::memcpy(&q.m_ConditionItem, m_Question + 16, 4);
    std::memcpy(&q.m_ConditionCount, m_Question + 20, 4);
    std::memcpy(&q.m_FallbackScript, m_Question + 24, 4);
    return q;
}

bool XItemHandler_Cutscene::Update() { return XItemHandler_Script::Update(); }
bool XItemHandler_Cutscene::PostUpdate() { return true; }
int XItemHandler_Cutscene::OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
{
    (void)item, (void)channel, (void)script, (void)entry;
    return 2;
}
int XItemHandler_Cutscene::OnScriptEntryEnd(const void* entry, XItem* item)
{
    return XItemHandler_Script::OnScriptEntryEnd(entry, item);
}
int XItemHandler_Cutscene::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    return XItemHandler_Script::HandleEvent(record, value, trigger);
}
void XItemHandler_Cutscene::RemoveItem() { XItemHandler_Script::RemoveItem(); }
void XItemHandler_Cutscene::UpdateScript() { XItemHandler_Script::UpdateScript(); }
uint32_t XItemHandler_Cutscene::GetCameraFlags()
{
    const XTrigger_Cutscene* trigger = GetCutsceneTrigger();
    return trigger ? trigger->m_Parameters[1] : 0u;
}
bool XItemHandler_Cutscene::CreateScript() { return false; }
void XItemHandler_Cutscene::SwitchScript(HashCode script) { SetScript(script); }
bool XItemHandler_Cutscene::SkipToNextLabel() { return true; }
bool XItemHandler_Cutscene::SkipToEnd() { return true; }
bool XItemHandler_Cutscene::ChangePlayerForm(int32_t form)
{
    (void)form;
    return false;
}
