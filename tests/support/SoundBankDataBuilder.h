#pragma once
// Builds sound-bank data files as the sound tools write them:
//   +0  "MUSX"   +4 .. +39 header words (words 3 and 4 at +12 and +16)
//   +40 12-byte sample entries, entry i at 40 + 12 i:
//       i16 inner distance, i16 outer distance, f32 length in seconds, u8 flag (byte 8),
//       u8 byte 9, u8 stop flag (byte 10), u8 ranged (byte 11)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/sound/KWSoundBankFile.h"

namespace TestSupport {

class SoundBankDataBuilder {
public:
    struct Entry {
        int16_t inner = 0;
        int16_t outer = 0;
        uint8_t flag = 0;
        uint8_t byte9 = 0;
        uint8_t stopFlag = 0;
        uint8_t ranged = 0;
        float length = 0;  // bytes 4-7: the sample's length in seconds
    };

    SoundBankDataBuilder() : m_Bytes(40, 0) { std::memcpy(m_Bytes.data(), "MUSX", 4); }

    SoundBankDataBuilder& HeaderWord(int word, uint32_t value)
    {
        std::memcpy(m_Bytes.data() + 4 * word, &value, 4);
        return *this;
    }
    // Entry i (the entries before it are zero).
    SoundBankDataBuilder& SetEntry(uint32_t i, const Entry& e)
    {
        const size_t at = 40 + 12 * size_t(i);
        if (m_Bytes.size() < at + 12) {
            // Grown by copying (GCC 12 misreads resize of this vector as an overrun).
            std::vector<uint8_t> grown(at + 12, 0);
            std::memcpy(grown.data(), m_Bytes.data(), m_Bytes.size());
            m_Bytes.swap(grown);
        }
        std::memcpy(m_Bytes.data() + at, &e.inner, 2);
        std::memcpy(m_Bytes.data() + at + 2, &e.outer, 2);
        std::memcpy(m_Bytes.data() + at + 4, &e.length, 4);
        m_Bytes[at + 8] = e.flag;
        m_Bytes[at + 9] = e.byte9;
        m_Bytes[at + 10] = e.stopFlag;
        m_Bytes[at + 11] = e.ranged;
        return *this;
    }
    SoundBankDataBuilder& Tag(const char (&tag)[5])
    {
        std::memcpy(m_Bytes.data(), tag, 4);
        return *this;
    }
    // Cuts the data to n bytes.
    SoundBankDataBuilder& Truncate(size_t n)
    {
        m_Bytes.resize(n);
        return *this;
    }

    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

    // Puts the data into a bank file of the loaded table, as a finished load leaves it
    // (UnloadAllSoundBankFiles deletes it); null without memory.
    KWSoundBankFile* AddLoadedBank(const char* name = "BANKDATA.ENG", int32_t slot = 1) const
    {
        auto* bank = new KWSoundBankFile(name, slot);
        bank->m_pData = MemAlloc(uint32_t(m_Bytes.size()));
        if (!bank->m_pData) {
            delete bank;
            return nullptr;
        }
        std::memcpy(bank->m_pData, m_Bytes.data(), m_Bytes.size());
        bank->m_pRequest->m_DataSize = uint32_t(m_Bytes.size());
        bank->m_State = KWFile::Loaded;
        g_SoundBankFiles.Add(bank);
        return bank;
    }

private:
    std::vector<uint8_t> m_Bytes;
};

}  // namespace TestSupport
