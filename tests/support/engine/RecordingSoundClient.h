#pragma once
// A sound client for engine tests: it keeps every batch it is handed (end record
// included) and reads a zeroed status block; its output devices are the test's list.
// Install it with SetSoundClient.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kordwell/sound/KWSoundClient.h"

namespace TestSupport {

class RecordingSoundClient : public KWSoundClient {
public:
    RecordingSoundClient()
    {
        std::memset(s_Status, 0, sizeof s_Status);
        m_pStatus = s_Status;
    }
    bool Init() override { return true; }
    bool LoadLibrary() override { return true; }
    bool SendBatch(bool) override
    {
        if (m_Batch.m_Bytes == 0) return true;
        AppendEnd();
        const uint8_t* p = m_Batch.m_pBuffers[m_Batch.m_Current];
        batches.emplace_back(p, p + m_Batch.m_Bytes);
        return true;
    }
    bool ListOutputDevices(GrowableArray<KWSoundOutputDevice>& devices) override
    {
        devices.ClearGrowableArray(false);
        if (listFails) return false;
        for (const KWSoundOutputDevice& d : outputDevices) devices.Add(d);
        return true;
    }
    int VoiceCount() const
    {
        int n = 0;
        for (KWListNode* v = m_Voices.m_pFirst; v; v = v->m_pNext) ++n;
        return n;
    }
    int32_t Environment() const { return m_Environment; }
    // The status block, for tests that play the library's side of it.
    static uint32_t* Status() { return s_Status; }

    std::vector<std::vector<uint8_t>> batches;
    std::vector<KWSoundOutputDevice> outputDevices;
    bool listFails = false;

private:
    // The library's status block; the client only reads it (a static: 32-bit address).
    static inline uint32_t s_Status[KWSoundClient::kStatusWords];
};

}  // namespace TestSupport
