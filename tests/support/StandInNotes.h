#pragma once
// The stand-in record as "op:a:b" texts, in order, for comparing in tests.
// Header-only: only the game's tests include it.
#include "Code/Game/app/XStandInLog.h"

#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<std::string> StandInNotes()
{
    std::vector<std::string> out;
    for (int i = 0; i < XStandInLog::Count(); ++i) {
        const XStandInCall& c = XStandInLog::At(i);
        out.push_back(std::string(c.m_Op) + ":" + std::to_string(c.m_A) + ":" + std::to_string(c.m_B));
    }
    return out;
}

}  // namespace TestSupport
