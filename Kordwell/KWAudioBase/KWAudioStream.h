#pragma once
// The records of the stream engine: a stream slot, its file buffers, the request
// ring entries, the transfer into a voice ring, the resume table, and the stream
// file layouts (music file header, stream header block, sections and markers).
#include "Kordwell/KWAudioBase/KWAudioCommand.h"

#include <cstdint>
#include <cstring>

// The 56-byte header at the start of a music stream file.
struct KWAudioMusicFileHeader {
    static constexpr uint32_t kBytes = 56;
    uint32_t words[14];

    uint32_t BlockOffset() const { return words[8]; }
    uint32_t BlockSize() const { return words[9]; }
    uint32_t DataBase() const { return words[10]; }
    uint32_t DataSize() const { return words[11]; }
};
static_assert(sizeof(KWAudioMusicFileHeader) == 56);

// One entry of a stream header's section table (the fields the engine reads).
struct KWAudioStreamSection {
    uint32_t start;
    uint32_t firstMarker;
};

// One entry of a stream header's marker table.
struct KWAudioStreamMarker {
    uint32_t section;
    uint32_t position;
    uint32_t type;
    uint32_t target;
    uint32_t next;
};

// A stream header block (a music file's header block, or the 172 bytes inside an
// effect stream's entry), read through its extent: tables are counted from the
// part of the block they lie in.
class KWAudioStreamHeader {
public:
    static constexpr uint32_t kMinBytes = 0x14;
    static constexpr uint32_t kSectionBytes = 24;
    static constexpr uint32_t kMarkerBytes = 20;

    void Attach(const uint8_t* block, uint32_t size);
    void Clear() { Attach(nullptr, 0); }
    // The block holds its three words and both tables start inside it.
    bool Valid() const { return m_Block && m_Valid; }
    uint32_t BaseVolume() const { return Word(0x10); }
    uint32_t SectionCount() const { return m_Sections; }
    uint32_t MarkerCount() const { return m_Markers; }
    // Callers check the index against the count first.
    KWAudioStreamSection SectionAt(uint32_t i) const;
    KWAudioStreamMarker MarkerAt(uint32_t i) const;

private:
    uint32_t Word(uint32_t offset) const;
    const uint8_t* m_Block = nullptr;
    uint32_t m_Size = 0;
    bool m_Valid = false;
    uint32_t m_Sections = 0;
    uint32_t m_Markers = 0;
};

struct KWAudioStreamEvent {
    uint32_t active = 0;
    uint32_t waitForWrap = 0;
    uint32_t ringPosition = 0;
};

struct KWAudioStreamBuffer {
    uint8_t* memory = nullptr;
    uint32_t nextFilePosition = 0;
    uint32_t filePosition = 0;
    uint32_t ringPosition = 0;
    uint32_t plannedRingPosition = 0;
    uint32_t length = 0;
    uint8_t lastChunk = 0;
    uint8_t planning = 0;
    uint8_t consumed = 0;
    KWAudioStreamEvent event;
    int32_t handle = -1;
    uint8_t filled = 0;
    uint8_t readPending = 0;
    uint8_t abandoned = 0;
    uint8_t failed = 0;
    int32_t markerCursor = 0;
    int32_t sectionCursor = 0;
};

struct KWAudioStreamRequest {
    static constexpr uint32_t kCancelled = 13;
    int32_t number = 0;  // 0 or more: music with its own file; negative: effect stream -1 - number
    int32_t slot = -1;
    uint32_t status = 0;
    uint32_t key = 0;
    uint32_t section = 0;
    uint32_t restart = 0;
};

struct KWAudioStreamTransfer {
    static constexpr uint32_t kPending = 9;
    int32_t voice = -1;
    uint32_t ringPosition = 0;
    const uint8_t* source = nullptr;
    uint32_t total = 0;
    uint32_t done = 0;
    uint32_t state = 0;
    int32_t stream = -1;
};

struct KWAudioMusicResumeEntry {
    int32_t number = -1;
    uint32_t position = 0;
    uint32_t furthest = 0;
    uint32_t age = 0;
};

struct KWAudioStream {
    enum State : int32_t { Free = 0, Requested = 1, Running = 2, MusicHeader = 3, Block = 4, Parse = 5,
                           Stopped = 12, Buffers = 14, HeaderOpen = 15 };
    // An effect stream's KWAudioStreamEntry in the stream-initialisation file: 184 bytes,
    // the data offset at +4 and the 172-byte header block from +12. The opener reads its
    // words in place and keeps the header block in entryCopy; there is no struct of it.
    static constexpr uint32_t kEntryBytes = 184;
    static constexpr uint32_t kEntryHeaderBytes = 172;

    uint32_t jumpSource = 0, jumpTarget = 0;
    uint32_t ringOrigin = 0;
    uint32_t dataEnd = 0;
    uint32_t startSequence = 0;
    // music fades
    int32_t fadeDirection = 0;
    int32_t fadeLevel = 0;
    int32_t fadeRate = 0;
    uint8_t partnerFade = 0;
    uint8_t partnerWait = 0;
    int32_t partnerFadeOutRate = 0;
    int32_t countdown = 0;

    int32_t slot = 0;
    int32_t number = 0;
    uint32_t key = 0;
    int32_t state = Free;
    int32_t openHandle = -1;
    int32_t voice = -1;
    uint32_t channels = 1;
    uint32_t paused = 0;
    uint32_t pausedByFader = 0;
    uint32_t baseVolume = 100;
    uint32_t music = 0;
    uint32_t rate = 22050;
    uint32_t opened = 0;
    uint32_t dataBase = 0;
    uint32_t voicePlaying = 0;
    uint32_t readsStarted = 0;
    uint32_t primed = 0;
    uint32_t startRequest = 0;  // 0 none, 1 start when primed, 2 started
    uint32_t keyOffPending = 0;
    uint32_t keyOffTicks = 0;
    uint32_t releaseWhenStopped = 0;
    int32_t reverbSend = -1;
    int32_t requestIndex = -1;
    uint32_t eventArmed = 0;
    KWAudioStreamEvent endEvent;
    uint32_t endReached = 0;
    uint32_t fileReadPosition = 0;
    uint32_t positionSpace = 65536;
    uint32_t ringSize = 32768;
    uint32_t largestCopy = 8192;
    uint32_t playPosition = 0, previousPlayPosition = 0, wrapParity = 0;
    uint32_t voicePosition = 0, previousVoicePosition = 0;
    KWAudioStreamBuffer* buffers[4] = {};
    KWAudioStreamBuffer snapshots[5];
    int32_t snapshotIndex = -1;
    int32_t bufferCount = 0;
    int32_t plannedCount = 0;
    int32_t readIndex = 0;
    int32_t transferIndex = 0;
    int32_t volume = 100;
    uint8_t* headerMemory = nullptr;  // a music stream's header block (allocated)
    KWAudioStreamHeader header;
    int32_t markerCursor = 0;
    int32_t sectionCursor = 0;
    uint32_t requestCounter = 0;
    KWAudioFileRecord file = {};
    uint8_t entryCopy[kEntryHeaderBytes] = {};  // an effect stream's header block
    uint32_t usedTicks = 0;
};
