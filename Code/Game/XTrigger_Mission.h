#pragma once
// Stand-in for the mission trigger (the trigger issue builds it): its completion.
#include <cstdint>

class XTrigger_Mission {
public:
    void CompleteMission();
    uint32_t m_Id = 0;
};
