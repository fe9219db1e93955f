#pragma once
// An item handler for tests whose reserved operation of the skeletal animators' command
// lists (slot 8) records its arguments and runs a test's own reaction.
#include <cstdint>

#include "Kordwell/world/KWItemHandler.h"

namespace TestSupport {

class ScriptableHandler : public KWItemHandler {
public:
    ~ScriptableHandler() override = default;
    int ReservedOperation3(uintptr_t playList, uintptr_t command, uintptr_t animator) override
    {
        ++m_Calls;
        m_Args[0] = playList;
        m_Args[1] = command;
        m_Args[2] = animator;
        if (m_pOnOperation3) m_pOnOperation3(this, playList, command, animator);
        return 0;
    }
    // A plain function pointer: handlers live in an engine heap.
    void (*m_pOnOperation3)(ScriptableHandler* self, uintptr_t playList, uintptr_t command, uintptr_t animator) = nullptr;
    int m_Calls = 0;
    uintptr_t m_Args[3] = {};
};

}  // namespace TestSupport
