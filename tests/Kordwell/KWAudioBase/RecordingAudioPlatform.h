/*
 * Test double under KWAudioBase: a test scripts the public maps and flags, drives the engine
 * through Boot, LoadBank and Tick, then reads back what reached the psi overrides. A read that is
 * not scripted to fail copies its bytes inside psiAsyncReadFile; holding it only changes what
 * psiAsyncReadDone reports later. Voices are handed out through the locked array, while playing
 * follows key-on, key-off and the test's own writes. Bank loads need psiBankMemoryInit to have run
 * first, because it creates the pool they allocate from.
 */
#pragma once
// The engine core on a recording platform: files are served from memory at once
// (reads can be held or failed), voices are scripted (a test decides which play),
// bank memory is a pool over a local block, and the psi calls that act on voices
// are recorded as text lines.
#include "Kordwell/KWAudioBase/KWAudioBankPool.h"
#include "Kordwell/KWAudioBase/KWAudioBase.h"
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"
#include "tests/support/AudioFileRecordBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class RecordingAudioPlatform final : public KWAudioBase {
public:
    static constexpr int kVoices = 32;
    // State of one opened file; its index in handles is the handle number given to the engine.
    struct Handle {
        std::string name;
        KWAudioFileRecord record;
        // Copied from holdReads when the read starts, so a read begun before holdReads was set
        // does not become pending through it.
        bool pending = false;
        bool failed = false;
        bool stopped = false;
        // Absolute start of the latest read, volume offset included; failFrom and holdFrom compare
        // against this.
        uint64_t position = 0;
    };

    // --- Scripting ---
    std::map<std::string, std::vector<uint8_t>> files;
    // Opening one of these succeeds even without an entry in files, so the failure shows at the
    // read and not at the open.
    std::set<std::string> unreadable;  // reads of these end failed
    std::set<int32_t> openHandles;     // opened and not closed yet
    // Only the start of a read counts: with 4096 here, a read at 0 that runs past 4096 succeeds
    // and one starting at 4096 fails.
    std::map<std::string, uint64_t> failFrom;  // reads of a file from this position end failed
    bool holdReads = false;            // reads stay pending while set
    // Looked up again at each poll, so erasing the entry lets the waiting read complete.
    std::map<std::string, uint64_t> holdFrom;  // reads of a file from this position stay pending while listed
    std::map<uint32_t, int> failCreates;  // this many buffer creations of a size fail
    KWAudioVoiceManager* streamVoices = nullptr;  // the stream voices' manager
    // Compared with the number of locked voices; lowering it refuses new requests but takes no
    // voice away.
    int voicesAvailable = kVoices;     // voices requestable at once
    // Key-on sets an entry; a test clears it to let a voice run out by itself.
    bool playing[kVoices] = {};
    bool locked[kVoices] = {};
    bool keyOffStops = true;           // a keyed-off voice stops at once
    std::map<int, psiSFXData> lastData;  // per voice, the last record handed over
    uint32_t now = 1000;
    std::vector<std::string> calls;    // voice calls
    std::vector<std::string> lines;    // psiDebugPrint output

    // Buffers must go while this object is still complete: once the base destructor runs, virtual
    // calls no longer reach the overrides here.
    ~RecordingAudioPlatform() override { ReleaseBuffers(); }

    KWAudioVoiceManager* StreamVoiceManager() override { return streamVoices; }

    // A file and its record.
    KWAudioFileRecord AddFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        files[name] = bytes;
        return Record(name, static_cast<uint32_t>(bytes.size()));
    }
    // Builds a record without adding bytes to files, so opening it gives -1 unless the name is
    // listed in files or unreadable.
    static KWAudioFileRecord Record(const std::string& name, uint32_t size)
    {
        KWAudioFileRecord r;
        const auto b = TestSupport::AudioFileRecordBuilder().Path(0, name).Size(size);
        std::memcpy(&r, b.Bytes().data(), sizeof r);
        return r;
    }
    // SFX initialise, a project (old format unless given) without stream file, run
    // to its end; test mode 1 (banks load and unload without fades).
    // With stream-initialisation bytes, that file too.
    void Boot(const std::vector<uint8_t>& project = TestSupport::AudioProjectFileBuilder().OldFormat().Build(),
              const std::vector<uint8_t>& streams = {})
    {
        SFXInitialise();
        SetTestMode(1);
        SFXInitialise2(AddFile("SOUND.PRJ", project), streams.empty() ? Record("", 0) : AddFile("STREAMS.SIF", streams));
        // Stops after 10 ticks even if the loader is still busy, so a test that holds reads gets
        // control back.
        for (int i = 0; i < 10 && m_LoaderState != 0; ++i) Tick();
    }
    // Queues a bank load and ticks until the request ring is empty (at most 20 ticks).
    void LoadBank(uint32_t hash, const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // LoadSoundBank only queues the request; the ticks below carry it out. While reads are
        // held the loop gives up after 20 ticks with the request possibly still in the ring.
        LoadSoundBank(hash, AddFile(name, bytes));
        for (int i = 0; i < 20 && m_RequestRead != m_RequestWrite; ++i) Tick();
    }
    // Effects at full volume at once.
    void FadeUpNow()
    {
        FadeSfxUp(1);
        FadeMusicUp(1);
        Tick(8);
    }
    void Tick(int n = 1, uint32_t ms = 16)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the engine runs, so three default ticks from 1000 see the
            // times 1016, 1032 and 1048.
            now += ms;
            // The qualification is needed: a plain Tick() would call this method again without
            // end.
            KWAudioBase::Tick();
        }
    }
    bool Printed(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        // Matches at the start of a line only. "KeyOn 1" also counts "KeyOn 12 0"; a trailing
        // space, "KeyOn 1 ", pins the voice number.
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // --- Platform ---
    int psiBankMemoryInit(uint32_t bytes) override
    {
        // A request for 0 bytes gets a block of 8 MB.
        const uint32_t size = bytes ? bytes : 0x800000;
        memory.reset(new uint8_t[size]);
        pool = std::make_unique<KWAudioBankPool>(memory.get(), size);
        // The base receives a plain pointer; this object keeps ownership of the pool.
        m_BankPool = pool.get();
        return 1;
    }
    int psiInitialise() override { return 1; }
    // Gives the lowest unlocked voice and locks it. With voicesAvailable at 2 and two voices
    // locked the answer is -1, and a refusal leaves no line in calls.
    KWAudioVoiceId psiRequestVoice(KWAudioSampleRecord* r, int type) override
    {
        int inUse = 0;
        for (bool l : locked) inUse += l;
        if (inUse >= voicesAvailable) return -1;
        for (int v = 0; v < kVoices; ++v) {
            if (locked[v]) continue;
            locked[v] = true;
            calls.push_back("RequestVoice " + std::to_string(r->sampleId) + " type " + std::to_string(type) + " = " +
                            std::to_string(v));
            return v;
        }
        return -1;
    }
    // The range check makes the -1 of a refused request read as not playing.
    int psiSampleIsPlaying(KWAudioVoiceId v) override { return v >= 0 && v < kVoices && playing[v]; }
    void psiSetSampleFrequency(KWAudioVoiceId, uint32_t) override {}
    int psiSampleKeyOn(KWAudioVoiceId v, int32_t send) override
    {
        playing[v] = true;
        calls.push_back("KeyOn " + std::to_string(v) + " " + std::to_string(send));
        return 0;
    }
    int psiSampleKeyOff(KWAudioVoiceId v) override
    {
        // With keyOffStops false the voice goes on reporting that it plays until the test clears
        // its entry; the call is recorded either way.
        if (keyOffStops) playing[v] = false;
        calls.push_back("KeyOff " + std::to_string(v));
        return 0;
    }
    void psiSamplePause(KWAudioVoiceId v) override { calls.push_back("Pause " + std::to_string(v)); }
    void psiSampleResume(KWAudioVoiceId v) override { calls.push_back("Resume " + std::to_string(v)); }
    void psiSetSampleVolume(KWAudioVoiceId v, int32_t volume) override
    {
        calls.push_back("Volume " + std::to_string(v) + " " + std::to_string(volume));
    }
    void psiVoicesInitialise() override {}
    int32_t psiRegisterSample(KWAudioSampleRecord* r, const uint8_t* data) override
    {
        // Incremented before use, so ids start at 1 and 0 is never given out.
        r->sampleId = static_cast<uint32_t>(++registered);
        registrations.push_back({r->sampleId, data});
        return static_cast<int32_t>(r->sampleId);
    }
    void psiReleaseSample(KWAudioSampleRecord* r) override { calls.push_back("ReleaseSample " + std::to_string(r->sampleId)); }
    void psiUpdateBegin() override {}
    void psiUpdateEnd() override {}
    void psiSetListener(const float* p, const float*, const float*, const float*, const float*) override
    {
        // Only the first component of the first vector is kept, with six decimals: 1.5 becomes
        // "SetListener 1.500000".
        calls.push_back("SetListener " + std::to_string(p[0]));
    }
    void psiUnlockVoice(KWAudioVoiceId v) override
    {
        // Frees the voice for the next request but leaves its playing flag as it was.
        locked[v] = false;
        calls.push_back("Unlock " + std::to_string(v));
    }
    void psiLockVoice(KWAudioVoiceId v) override { locked[v] = true; }
    void psiStartSFX(psiSFXData* d) override { psiUpdateSFX(d); }
    void psiUpdateSFX(psiSFXData* d) override
    {
        // Stored by value, so a test can inspect it after the engine has changed its own record.
        // Starts and updates both end up here and cannot be told apart.
        if (d->voice >= 0) lastData[d->voice] = *d;
    }
    void psiMessage(const char*, const char*) override {}
    int32_t psiAsyncOpenFile(KWAudioFileRecord* record, uint32_t, int32_t) override
    {
        // The length is bounded because a path may fill its whole field without a terminating
        // zero.
        const std::string name(record->path[0], strnlen(record->path[0], KWAudioFileRecord::kPathChars));
        if (!files.count(name) && !unreadable.count(name)) return -1;
        // Entries are never removed, so a number is not reused and a closed handle can still be
        // polled.
        handles.push_back({name, *record});
        openHandles.insert(static_cast<int32_t>(handles.size() - 1));
        return static_cast<int32_t>(handles.size() - 1);
    }
    void psiAsyncCloseFile(int32_t h) override { openHandles.erase(h); }
    void psiAsyncReadFile(int32_t h, uint32_t offset, uint32_t size, void* destination, uint32_t) override
    {
        Handle& e = handles[h];
        e.pending = holdReads;
        e.stopped = false;
        // Widened before the addition, so the sum of two 32-bit offsets cannot wrap.
        e.position = uint64_t{e.record.volumeOffset[0]} + offset;
        e.failed = unreadable.count(e.name) != 0;
        if (const auto fail = failFrom.find(e.name); fail != failFrom.end() && e.position >= fail->second)
            e.failed = true;
        // A failed read leaves the destination untouched and is missing from reads.
        if (e.failed) return;
        const std::vector<uint8_t>& f = files[e.name];
        const uint64_t at = uint64_t{e.record.volumeOffset[0]} + offset;
        auto* d = static_cast<uint8_t*>(destination);
        // Bytes past the end of the file read as zero: 8 bytes at offset 6 of a 10-byte file give
        // 4 file bytes and 4 zeros.
        for (uint32_t i = 0; i < size; ++i) d[i] = at + i < f.size() ? f[at + i] : 0;
        reads.push_back(e.name + " " + std::to_string(at) + " " + std::to_string(size));
    }
    void psiAsyncSetExclusive(uint32_t) override { exclusive = true; }
    void psiAsyncClearExclusive() override { exclusive = false; }
    // A stop ends a read unless its file is held (a read that is running).
    void psiAsyncStopRead(int32_t h) override
    {
        if (h >= 0 && h < static_cast<int32_t>(handles.size()) && !Held(handles[h])) handles[h].stopped = true;
    }
    bool Held(const Handle& e) const
    {
        const auto it = holdFrom.find(e.name);
        return it != holdFrom.end() && e.position >= it->second && !e.stopped;
    }
    int psiAsyncReadDone(int32_t h) override
    {
        // An unknown handle, -1 included, counts as done, so polling it cannot wait forever.
        if (h < 0 || h >= static_cast<int32_t>(handles.size())) return kReadDone;
        // Pending is tested before failed: a read that is both held and failing reports its
        // failure only after the hold ends.
        if ((holdReads && handles[h].pending) || Held(handles[h])) return kReadPending;
        return handles[h].failed ? kReadFailed : kReadDone;
    }
    void* psiAsyncCreateBuffer(uint32_t bytes, int) override
    {
        // The size must match exactly. An entry {4096, 2} fails two creations of 4096 bytes and
        // lets the third through.
        if (const auto it = failCreates.find(bytes); it != failCreates.end() && it->second > 0) {
            --it->second;
            return nullptr;
        }
        // malloc(0) may return null, which would look like a failed creation.
        return std::malloc(bytes ? bytes : 1);
    }
    void psiAsyncDestroyBuffer(void* b) override { std::free(b); }
    void* psiLoadSoundBank(KWAudioFileRecord* record, uint32_t bytes) override
    {
        // 0 means the size in the record. A larger value reserves more pool space, but only the
        // file's own bytes are read.
        const uint32_t size = bytes ? bytes : record->size;
        if (size < record->size) {
            psiDebugPrint("psiLoadSoundBank : Memory Size < File Size!!\n");
            return nullptr;
        }
        uint8_t* block = pool ? pool->Alloc(size) : nullptr;
        if (!block) return nullptr;
        // bankRead holds one handle, so only one bank read can be tracked at a time; it stays open
        // until psiLoadSoundBankDone sees the end.
        bankRead = psiAsyncOpenFile(record, 0, -1);
        if (bankRead == -1) {
            pool->Free(block);
            return nullptr;
        }
        psiAsyncReadFile(bankRead, record->readOffset[0], record->size, block, 0x3000000);
        return block;
    }
    int psiLoadSoundBankDone() override
    {
        if (bankRead == -1) return kReadDone;
        const int done = psiAsyncReadDone(bankRead);
        // A failed read closes its handle too. The block stays allocated until
        // psiBankMemoryDeAlloc gets it.
        if (done != kReadPending) {
            psiAsyncCloseFile(bankRead);
            bankRead = -1;
        }
        return done;
    }
    void psiBankMemoryDeAlloc(void* block) override
    {
        if (pool) pool->Free(block);
    }
    uint32_t psiGetTime() override { return now; }
    void psiSetSpeakerMode(int32_t mode) override { m_SpeakerMode = mode; }
    void psiSetReverbLevel(int32_t) override {}
    void psiPreMovie() override {}
    void psiPostMovie() override {}
    // Negative input gives 0 where std::sqrt would give NaN.
    float psiSqrt(float x) override { return x < 0 ? 0.0f : std::sqrt(x); }
    // The format is argument 2 because the hidden this pointer counts as argument 1.
    void psiDebugPrint(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.emplace_back(text);
    }

    std::vector<Handle> handles;
    std::vector<std::string> reads;
    std::vector<std::pair<uint32_t, const uint8_t*>> registrations;
    // Declared before pool, so the pool is destroyed before the memory it manages.
    std::unique_ptr<uint8_t[]> memory;
    std::unique_ptr<KWAudioBankPool> pool;
    int registered = 0;
    int32_t bankRead = -1;
    bool exclusive = false;
};
