#pragma once
// The command queue: two batch buffers the game's batches are copied into, the
// pending slots that hand them to the command thread, and the dispatcher.
//
// Hand-over: AddBatch (game thread, no lock) copies a batch into the two buffers in
// turn and then publishes it in that buffer's pending slot; RunBatches (command
// thread, engine lock) runs the pending batches in the order they were handed over
// and frees each slot after its batch.
//
// A batch is walked record by record. A record whose size is below 8, not a
// multiple of 4 or past the batch's end, or shorter than the fields its command
// reads, ends the batch there, as does the end of the batch without an end record.
#include "Kordwell/KWAudioBase/KWAudioCommand.h"

#include <atomic>
#include <cstdint>

class KWAudioCommandHandler;

class KWAudioCommandQueueBase {
public:
    virtual ~KWAudioCommandQueueBase() = default;
    virtual int Initialise() = 0;
    virtual bool AddBatch(const void* batch, uint32_t bytes) = 0;
};

class KWAudioCommandQueue final : public KWAudioCommandQueueBase {
public:
    static constexpr uint32_t kBatchBytes = 12288;
    static constexpr int kRemovalPairs = 20;
    // AddBatch waits 2 ms between looks for a free buffer; after this many looks it
    // reports the wait once and goes on waiting.
    static constexpr int kWaitReportRounds = 1000;

    int Initialise() override;
    // Copies the batch into the next buffer in turn; waits while it is pending (then
    // both are). Refuses a batch larger than a buffer (false, with an error line).
    bool AddBatch(const void* batch, uint32_t bytes) override;
    bool HasPending() const;
    // Runs the pending batches through the handler, oldest first (pre-scan, then
    // dispatch).
    void RunBatches(KWAudioCommandHandler& handler);
    bool IsRemoved(uint32_t instance, uint32_t hash) const;
    int RemovalCount() const { return m_RemovalCount; }

    // Hook for tests: called instead of sleeping while AddBatch waits.
    void SetWaitHook(void (*hook)(void* context), void* context);

private:
    void PreScan(const uint8_t* batch, uint32_t bytes);

    alignas(8) uint8_t m_Buffers[2][kBatchBytes];
    uint32_t m_Bytes[2] = {};
    std::atomic<uint8_t*> m_Pending[2] = {nullptr, nullptr};
    int m_NextAdd = 0;  // the buffer the next batch goes into (game's thread)
    int m_NextRun = 0;  // the buffer holding the oldest batch (command thread)
    int m_RemovalCount = 0;
    int m_RemovalUsed = 0;  // slots holding a pair (the 20th keeps the latest once full)
    uint32_t m_Removals[kRemovalPairs][2] = {};
    void (*m_WaitHook)(void*) = nullptr;
    void* m_WaitContext = nullptr;
};

// Checks the record at offset in a batch of bytes; returns its size, or 0 when the
// record is malformed (the batch ends there).
uint32_t KWAudioRecordSize(const uint8_t* batch, uint32_t bytes, uint32_t offset);

// Dispatches one record of size bytes (its header already checked against its
// extent). Returns 0 for CMD_EXIT and CMD_END and for a record shorter than its
// command's fields, else 1. queue: the removal list for CMD_START_3D (may be null).
int RunAudioCommand(KWAudioCommandHandler& handler, const KWAudioCommandQueue* queue,
                    const uint8_t* record, uint32_t size);
