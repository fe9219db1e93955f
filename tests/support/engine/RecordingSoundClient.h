#pragma once
// A sound client for engine tests: it keeps every batch it is handed (end record
// included) and reads a zeroed status block; its output devices are the test's list.
// Install it with SetSoundClient.
#include <cstdint>
#include <cstring>
#include <utility>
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
    // {command id, first payload word} of every command sent since the last call (the
    // end records left out); the kept batches are cleared.
    std::vector<std::pair<uint32_t, uint32_t>> Take()
    {
        FlushBatch(true);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& b : batches)
            for (size_t at = 0; at + 8 <= b.size();) {
                uint32_t id, size, word = 0;
                std::memcpy(&id, &b[at], 4);
                std::memcpy(&size, &b[at + 4], 4);
                if (size >= 12) std::memcpy(&word, &b[at + 8], 4);
                if (id != CMD_END) out.emplace_back(id, word);
                if (size < 8) break;
                at += size;
            }
        batches.clear();
        return out;
    }
    // The 3D starts sent since the last call: the sample index, the x of the position and
    // the volume of each; the kept batches are cleared.
    struct Start3D {
        uint32_t sound;
        float x;
        uint32_t volume;
    };
    std::vector<Start3D> TakeStarts3D()
    {
        FlushBatch(true);
        std::vector<Start3D> out;
        for (const auto& b : batches)
            for (size_t at = 0; at + 8 <= b.size();) {
                uint32_t id, size;
                std::memcpy(&id, &b[at], 4);
                std::memcpy(&size, &b[at + 4], 4);
                if (size < 8) break;
                if (id == CMD_START_3D && size >= 44) {
                    Start3D start;
                    std::memcpy(&start.sound, &b[at + 8], 4);
                    std::memcpy(&start.x, &b[at + 12], 4);
                    std::memcpy(&start.volume, &b[at + 40], 4);
                    out.push_back(start);
                }
                at += size;
            }
        batches.clear();
        return out;
    }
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
