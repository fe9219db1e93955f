/*
 * Looks up a command's name and size by its id in two parallel tables, and measures the first path
 * of a file record. An id past the end of the tables gets an empty name and a size of 8.
 */
#include "Kordwell/KWAudioBase/KWAudioCommand.h"

#include <cstring>

static const char* const s_CommandNames[KWAUDIO_COMMAND_COUNT] = {
    "CMD_EXIT",
    "CMD_SFX_INITIALISE",
    "CMD_SFX_INITIALISE2",
    "CMD_SFXLOADSOUNDBANK",
    "CMD_SFXUNLOADSOUNDBANK",
    "CMD_START_3D",
    "CMD_START_MUSICXFADE",
    "CMD_REMOVE",
    "CMD_SET_SFX_VOLUME",
    "CMD_SET_MUSIC_VOLUME",
    "CMD_SFX_FADESFX_UP",
    "CMD_SFX_FADESFX_DOWN",
    "CMD_SFX_FADEMUSIC_UP",
    "CMD_SFX_FADEMUSIC_DOWN",
    "CMD_SETUP_LISTENER",
    "CMD_SETNUMBEROF_LISTENERS",
    "CMD_SFX_UPDATE",
    "CMD_SFX_PRECACHE",
    "CMD_SET_ENVIRONMENT",
    "CMD_START_CUTSCENE",
    "CMD_END_CUTSCENE",
    "CMD_SET_TESTMODE",
    "CMD_POST_MOVIE_RESET",
    "CMD_PRE_MOVIE_RESET",
    "CMD_ASYNC_STARTFILEREAD",
    "CMD_ASYNC_STOPFILEREAD",
    "CMD_DEBUG",
    "CMD_END",
    "CMD_SFXSETVOLUMEOVERRIDE",
    "CMD_SFXSETPITCHOVERRIDE",
    "CMD_SFXSETPOSITIONANDVELOCITY",
    "CMD_SETMODE",
    "",
    "",
};

// Kept in the order of s_CommandNames, so a change to one table needs the same change in the
// other: id 3, CMD_SFXLOADSOUNDBANK, has size 428.
static const uint32_t s_CommandSizes[KWAUDIO_COMMAND_COUNT] = {
    8,   8,  840, 428, 12, 56, 448, 16, 12, 12, 12, 16, 12, 16, 72, 12, 8,
    16, 20, 8,   8,   12, 8,  8,   436, 12, 72, 8,  20, 20, 28, 12, 12, 12,
};

const char* KWAudioCommandName(uint32_t id)
{
    return id < KWAUDIO_COMMAND_COUNT ? s_CommandNames[id] : "";
}

uint32_t KWAudioCommandSize(uint32_t id)
{
    return id < KWAUDIO_COMMAND_COUNT ? s_CommandSizes[id] : 8;
}

int KWAudioFileRecord::FirstPathLength() const
{
    // The search is bounded by kPathChars, so a path without a terminator gives -1 and an empty
    // path gives 0.
    const void* nul = std::memchr(path[0], 0, kPathChars);
    return nul ? static_cast<int>(static_cast<const char*>(nul) - path[0]) : -1;
}
