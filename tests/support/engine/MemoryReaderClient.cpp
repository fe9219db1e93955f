/*
 * Answers file reads from a map of byte vectors and reports each outcome in m_Block, which the
 * base class sees through m_pStatus. StartFileRead logs the read, then either completes it or
 * queues it for ReleaseHeld. Files are looked up on completion, so one added while its read is
 * held is still found.
 */
#include "tests/support/engine/MemoryReaderClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace TestSupport {

namespace {

std::string Key(const std::string& path)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return name;
}

}  // namespace

MemoryReaderClient::MemoryReaderClient() { m_pStatus = m_Block; }

void MemoryReaderClient::AddFile(const std::string& name, std::vector<uint8_t> bytes) { m_Files[Key(name)] = std::move(bytes); }

void MemoryReaderClient::StartFileRead(const KWAudioFileRecord& record, void* buffer, uint32_t, uint32_t request)
{
    ++m_Reads;
    const std::string name = Key(record.path[0]);
    m_ReadRanges.push_back({record.volumeOffset[0], record.size});
    if (m_HoldNext) {
        --m_HoldNext;
        // The request's low byte picks the status word and is replaced there by the state: request
        // 0x1205 stores 0x1202 in word 5.
        m_Block[request & 0xFF] = (request & ~0xFFu) | 0x02;
        m_Held.push_back({request, buffer, name, record.volumeOffset[0], record.size});
        return;
    }
    Complete(request, buffer, name, record.volumeOffset[0], record.size);
}

void MemoryReaderClient::Complete(uint32_t request, void* buffer, const std::string& name, uint32_t offset,
                                  uint32_t size)
{
    auto it = m_Files.find(name);
    if (it == m_Files.end()) {
        m_Block[request & 0xFF] = (request & ~0xFFu) | 0x43;
        return;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // Zeroed first so that a short file leaves no old bytes: 100 bytes read at offset 80 of a
    // 100-byte file give 20 bytes and 80 zeros.
    std::memset(out, 0, size);
    const std::vector<uint8_t>& bytes = it->second;
    if (offset < bytes.size()) std::memcpy(out, bytes.data() + offset, std::min<size_t>(size, bytes.size() - offset));
    m_Block[request & 0xFF] = (request & ~0xFFu) | 0x83;
}

void MemoryReaderClient::ReleaseHeld()
{
    std::vector<Held> held;
    held.swap(m_Held);
    for (const Held& h : held) Complete(h.request, h.buffer, h.name, h.offset, h.size);
}

}  // namespace TestSupport
