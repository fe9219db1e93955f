#pragma once
// The 712-byte block the library publishes and the game program reads without a
// lock. Every word is written whole with an atomic store; the reader accepts a
// momentarily mixed snapshot of several words.
#include <atomic>
#include <cstddef>
#include <cstdint>

class KWAudioStatusBlock {
public:
    static constexpr size_t kWords = 178;

    // Word indices (byte offset / 4).
    static constexpr uint32_t kReadStatus = 0;             // 17 words, one per channel-2 entry
    static constexpr uint32_t kReadStatusCount = 17;
    static constexpr uint32_t kLiveEffectCount = 17;       // byte 68
    static constexpr uint32_t kLiveEffectPairs = 18;       // byte 72: 60 pairs {hash, instance}
    static constexpr uint32_t kMaxLiveEffects = 60;
    static constexpr uint32_t kMusicSectionRequested = 138;  // byte 552
    static constexpr uint32_t kMusicSectionCurrent = 140;    // byte 560
    static constexpr uint32_t kReadChannel = 142;            // byte 568: channel prefix of the latest read, -1 none
    static constexpr uint32_t kLoadedBanks = 143;            // byte 572: 10 words
    static constexpr uint32_t kLoadedBankCount = 10;
    static constexpr uint32_t kSfxFaderState = 153;          // byte 612
    static constexpr uint32_t kMusicFaderState = 154;        // byte 616
    static constexpr uint32_t kProjectAccepted = 155;        // byte 620
    static constexpr uint32_t kReaderCount = 156;            // byte 624
    static constexpr uint32_t kChannelBusyPercent = 157;     // bytes 628, 632, 636
    static constexpr uint32_t kBankMemoryFree = 172;         // byte 688
    static constexpr uint32_t kBankMemoryUsed = 173;         // byte 692
    static constexpr uint32_t kMusicActive = 175;            // byte 700
    static constexpr uint32_t kStreamMemory = 177;           // byte 708 (always 0 here)

    // Read-status word bits of a channel-2 entry.
    static constexpr uint32_t kReadStateMask = 0x3F;
    static constexpr uint32_t kReadFailed = 0x40;
    static constexpr uint32_t kReadCompleted = 0x80;

    void Store(uint32_t word, uint32_t value)
    {
        std::atomic_ref<uint32_t>(m_Words[word]).store(value, std::memory_order_release);
    }
    uint32_t Load(uint32_t word) const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_Words[word]))
            .load(std::memory_order_acquire);
    }

private:
    alignas(8) uint32_t m_Words[kWords] = {};
};
static_assert(sizeof(KWAudioStatusBlock) == 712);
