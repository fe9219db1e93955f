#pragma once
// A record of calls that test doubles make (a recording trigger's messages, a recording
// player kind's weapon slots, ...): each notes its name and up to two words, in order, so
// that a test can check what the code under test asked of them. Fixed storage; a full
// record keeps its first calls. Header-only: only the tests include it.
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct LoggedCall {
    const char* m_Op;
    uint32_t m_A;
    uint32_t m_B;
};

class CallLog {
public:
    static constexpr int kCapacity = 256;

    static void Note(const char* op, uint32_t a = 0, uint32_t b = 0)
    {
        if (s_Count < kCapacity) s_Calls[s_Count++] = {op, a, b};
    }
    static int Count() { return s_Count; }
    static const LoggedCall& At(int i) { return s_Calls[i]; }
    static void Clear() { s_Count = 0; }

private:
    static inline LoggedCall s_Calls[kCapacity];
    static inline int s_Count = 0;
};

// The record as "op:a:b" texts, in order, for comparing.
inline std::vector<std::string> CallNotes()
{
    std::vector<std::string> out;
    for (int i = 0; i < CallLog::Count(); ++i) {
        const LoggedCall& c = CallLog::At(i);
        out.push_back(std::string(c.m_Op) + ":" + std::to_string(c.m_A) + ":" + std::to_string(c.m_B));
    }
    return out;
}

}  // namespace TestSupport
