#pragma once
// A behaviour state whose priority, finished flag and cooldown the test sets; it logs
// its Enter, Exit, Update, Think and event calls as "<name>:<call>" into a shared log.
#include "Code/Game/ai/AI_Controller.h"

#include <string>
#include <vector>

namespace TestSupport {

class AIScriptedState : public AI_Controller {
public:
    AIScriptedState(std::string name, uint8_t priority, std::vector<std::string>* log) : m_Name(std::move(name)), m_pLog(log)
    {
        SetBasePriority(priority);
    }
    void Enter() override
    {
        AI_Controller::Enter();
        Log("Enter");
    }
    void Exit() override
    {
        AI_Controller::Exit();
        Log("Exit");
    }
    void Update() override
    {
        Log("Update");
        if (m_FinishAfterUpdate) m_Finished = 1;
    }
    void Think() override { Log("Think"); }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override
    {
        (void)record, (void)source;
        Log("Event");
        return 7;
    }
    const char* GetName() const override { return "AIScriptedState"; }

    void Log(const char* call)
    {
        if (m_pLog) m_pLog->push_back(m_Name + ":" + call);
    }

    std::string m_Name;
    std::vector<std::string>* m_pLog;
    // Finishes during each of its updates.
    bool m_FinishAfterUpdate = false;
};

}  // namespace TestSupport
