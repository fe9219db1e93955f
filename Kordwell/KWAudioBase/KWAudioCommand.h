#pragma once
// The command records the game program sends to the audio library, and the file
// reference they carry. Both are a wire format shared with the game program:
// little-endian 32-bit words at fixed offsets, records packed back to back.
#include <cstddef>
#include <cstdint>

// Command ids; the index into the command-name table.
enum KWAudioCommandId : uint32_t {
    CMD_EXIT = 0,
    CMD_SFX_INITIALISE = 1,
    CMD_SFX_INITIALISE2 = 2,
    CMD_SFXLOADSOUNDBANK = 3,
    CMD_SFXUNLOADSOUNDBANK = 4,
    CMD_START_3D = 5,
    CMD_START_MUSICXFADE = 6,
    CMD_REMOVE = 7,
    CMD_SET_SFX_VOLUME = 8,
    CMD_SET_MUSIC_VOLUME = 9,
    CMD_SFX_FADESFX_UP = 10,
    CMD_SFX_FADESFX_DOWN = 11,
    CMD_SFX_FADEMUSIC_UP = 12,
    CMD_SFX_FADEMUSIC_DOWN = 13,
    CMD_SETUP_LISTENER = 14,
    CMD_SETNUMBEROF_LISTENERS = 15,
    CMD_SFX_UPDATE = 16,
    CMD_SFX_PRECACHE = 17,
    CMD_SET_ENVIRONMENT = 18,
    CMD_START_CUTSCENE = 19,
    CMD_END_CUTSCENE = 20,
    CMD_SET_TESTMODE = 21,
    CMD_POST_MOVIE_RESET = 22,
    CMD_PRE_MOVIE_RESET = 23,
    CMD_ASYNC_STARTFILEREAD = 24,
    CMD_ASYNC_STOPFILEREAD = 25,
    CMD_DEBUG = 26,
    CMD_END = 27,
    CMD_SFXSETVOLUMEOVERRIDE = 28,
    CMD_SFXSETPITCHOVERRIDE = 29,
    CMD_SFXSETPOSITIONANDVELOCITY = 30,
    CMD_SETMODE = 31,
    CMD_SET_FILESYSTEM_WORD = 32,     // no name in the name table
    CMD_SET_ENVIRONMENT_PRESET = 33,  // no name in the name table
    KWAUDIO_COMMAND_COUNT = 34,
};

// The name of a command id ("CMD_EXIT" .. "CMD_SETMODE"); "" for ids without a name.
const char* KWAudioCommandName(uint32_t id);

// Size in bytes of a record of this id as the game program writes it (header
// included): the extent of the fields the library reads. 8 for ids above 33.
uint32_t KWAudioCommandSize(uint32_t id);

// Record header. The size includes these 8 bytes; the next record starts that many
// bytes further.
struct KWAudioCommand {
    uint32_t id;
    uint32_t size;
};
static_assert(sizeof(KWAudioCommand) == 8);

// The 416-byte file reference inside commands.
struct KWAudioFileRecord {
    static constexpr size_t kPathChars = 94;

    uint32_t volumeOffset[4];  // [0]: base added to every read position
    uint32_t readOffset[4];    // [0]: read offset within the file
    uint32_t size;             // file size in bytes
    char path[4][kPathChars];  // only the first path is opened
    uint16_t packed;           // the game writes 1; cleared by opens on channels 0 and 1
    uint16_t padding;

    // Length of the first path, or -1 when it has no NUL within its 94 characters.
    int FirstPathLength() const;
};
static_assert(sizeof(KWAudioFileRecord) == 416);
static_assert(offsetof(KWAudioFileRecord, size) == 32);
static_assert(offsetof(KWAudioFileRecord, path) == 36);
static_assert(offsetof(KWAudioFileRecord, packed) == 412);

// Payload offsets used by the dispatcher (from the start of the record).
namespace KWAudioCommandLayout {
constexpr uint32_t kStart3DHash = 8;
constexpr uint32_t kStart3DPosition = 12;
constexpr uint32_t kStart3DInstance = 36;
constexpr uint32_t kStart3DVolume = 40;
constexpr uint32_t kStart3DInner = 44;
constexpr uint32_t kStart3DOuter = 48;
constexpr uint32_t kStart3DPitch = 52;
constexpr uint32_t kRemoveInstance = 8;
constexpr uint32_t kRemoveHash = 12;
constexpr uint32_t kReadRecord = 8;
constexpr uint32_t kReadDestination = 424;
constexpr uint32_t kReadPriority = 428;
constexpr uint32_t kReadRequest = 432;
}  // namespace KWAudioCommandLayout
