#pragma once
// A sound client whose asynchronous reader serves files from memory: reads complete
// at once (or wait until released while `hold` is set) and are counted, so tests can
// drive the load queue without the audio library (a held read keeps the queue busy,
// so only asynchronous requests may be held). Files are matched by the last
// component of the read path, case-insensitively; bytes past a file's end read as 0.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Kordwell/sound/KWSoundClient.h"

namespace TestSupport {

class MemoryReaderClient : public KWSoundClient {
public:
    MemoryReaderClient();
    bool Init() override { return true; }
    bool LoadLibrary() override { return true; }
    bool SendBatch(bool) override { return true; }
    void StartFileRead(const KWAudioFileRecord& record, void* buffer, uint32_t priority, uint32_t request) override;

    void AddFile(const std::string& name, std::vector<uint8_t> bytes);
    // Completes every held read.
    void ReleaseHeld();

    uint32_t m_HoldNext = 0;  // the next this many reads wait for ReleaseHeld
    uint32_t m_Reads = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_ReadRanges;  // {offset, size} of each read

private:
    struct Held {
        uint32_t request;
        void* buffer;
        std::string name;
        uint32_t offset, size;
    };
    void Complete(uint32_t request, void* buffer, const std::string& name, uint32_t offset, uint32_t size);

    uint32_t m_Block[kStatusWords] = {};
    std::map<std::string, std::vector<uint8_t>> m_Files;
    std::vector<Held> m_Held;
};

}  // namespace TestSupport
