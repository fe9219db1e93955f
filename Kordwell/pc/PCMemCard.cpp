/*
 * Lists, saves and loads slot files as operations spread over many calls, so that each call does
 * one small step. The caller repeats the same call with the same arguments while it returns
 * KW_MEMCARD_BUSY. m_Operation names the running operation and makes the other two refuse to
 * start, and m_Step keeps the place within a save or load. A slot file is the image followed by a
 * four-byte checksum. Finish returns the object to idle, directly or through Fail and CountDown.
 */
#include "Kordwell/pc/PCMemCard.h"

#include "Kordwell/core/KWCrc32.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/pc/PCApp.h"
#include "Platform/PlatformPath.h"
#include "Platform/PlatformUserData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE) PCMemCard g_MemCard;

namespace {

// Save steps.
enum {
    kCheckFolder = 1,
    kMakeFolder,
    kRecheckFolder,
    kCheckSlot,
    kAskOverwrite,
    kWaitAnswer,
    kWrite,
    kCountDown,
};

enum StatKind { kMissing, kDirectory, kRegular, kOther, kError };

StatKind StatPath(const std::string& path)
{
    struct stat st;
    // ENOTDIR means that a parent in the path is not a folder, so the path cannot exist either.
    // Other failures, such as a denied permission, stay errors, so a save never takes an
    // unreadable slot for a free one.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? kMissing : kError;
    if (S_ISDIR(st.st_mode)) return kDirectory;
    if (S_ISREG(st.st_mode)) return kRegular;
    return kOther;
}

// Fixes the byte order in the file whatever the machine's own: 0x12345678 is stored as 78 56 34
// 12. LoadSlot puts it together the same way.
void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads exactly n bytes; false on a short read or an error.
bool ReadAll(int fd, void* data, size_t n)
{
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        // A signal may interrupt the call before any data moves; that is no failure, so the read
        // is repeated.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

PCMemCard::~PCMemCard()
{
    // The folder is still open when a listing was abandoned between calls.
    if (m_pDir) ::closedir(m_pDir);
}

bool PCMemCard::SetConfig(const void* config)
{
    if (config) std::memcpy(&m_Config, config, sizeof m_Config);
    return true;
}

void PCMemCard::MakeSavePath(const char* text)
{
    PCApp* app = PCApp::Get();
    std::string path = app ? app->m_UserDataPath : Platform::UserDataRoot();
    // No separator is added here or between the base path and the folder name, so the text must
    // bring its own.
    path += Platform::ToSlashes(text ? text : "");
    m_BasePath = path.c_str();
}

std::string PCMemCard::FolderPath() const
{
    const char* name = m_Config.m_FolderName;
    // The name may fill its whole field without a terminator, so its length is bounded by the
    // field.
    return std::string(m_BasePath.Text()) + std::string(name, strnlen(name, sizeof m_Config.m_FolderName));
}

std::string PCMemCard::SlotPath(int32_t slot) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/DATA%d", slot);
    return FolderPath() + name;
}

// The temporary file lies in the slot's own folder because rename cannot cross file systems. Its
// name does not start with DATA, so a listing passes over a leftover one.
std::string PCMemCard::TempPath(int32_t slot) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/SaveTemp%d.tmp", slot);
    return FolderPath() + name;
}

// Accepts only the spelling SlotPath produces, for 0 to 31: "DATA7" gives 7, while "DATA07",
// "DATA32" and "DATA100" give -1. Otherwise two names could stand for one slot.
int32_t PCMemCard::SlotNumberOfName(const char* name)
{
    if (std::strncmp(name, "DATA", 4) != 0) return -1;
    const char* d = name + 4;
    const size_t len = std::strlen(d);
    if (len < 1 || len > 2) return -1;
    if (len == 2 && d[0] == '0') return -1;
    int32_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        if (d[i] < '0' || d[i] > '9') return -1;
        n = n * 10 + (d[i] - '0');
    }
    return n <= 31 ? n : -1;
}

// There is no range check here. SaveSlot and LoadSlot test for 0 to 7 on their first call only, so
// the slot must stay the same until the operation ends.
uint32_t PCMemCard::SlotSize(int32_t slot) const { return m_Config.m_SlotSizes[slot]; }

void PCMemCard::Finish()
{
    m_Operation = KW_MEMCARD_IDLE;
    m_Step = 0;
}

int32_t PCMemCard::Fail(int32_t code)
{
    CloseDialog();
    Finish();
    return code;
}

int32_t PCMemCard::CountDown()
{
    // Keeps the notice on screen for a while: with a frame factor of 1, a countdown of 50 ends on
    // the 50th call.
    m_Countdown -= g_FrameRate.frameFactor;
    if (m_Countdown > 0.0f) return KW_MEMCARD_BUSY;
    CloseDialog();
    Finish();
    return KW_MEMCARD_DONE;
}

bool PCMemCard::WriteBytes(int fd, const void* data, size_t n)
{
    auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // One write may take only part of the data, so the loop moves on by what was accepted.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int32_t PCMemCard::EnumerateSlots(uint8_t* mask)
{
    if (m_Operation != KW_MEMCARD_IDLE && m_Operation != KW_MEMCARD_LISTING) return KW_MEMCARD_OTHER_RUNNING;
    if (m_Operation == KW_MEMCARD_IDLE) {
        m_Operation = KW_MEMCARD_LISTING;
        m_Mask = 0;
        m_pDir = ::opendir(FolderPath().c_str());
        // A folder that cannot be opened counts as one without saves: the mask is 0 and the
        // listing is done at once.
        if (!m_pDir) {
            if (mask) *mask = 0;
            Finish();
            return KW_MEMCARD_DONE;
        }
    }
    // One name a call; names that are no slot file are passed over in the same call.
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(m_pDir);
        if (!e) break;
        const int32_t n = SlotNumberOfName(e->d_name);
        if (n < 0) continue;
        // The entry is checked on disk, so a folder named "DATA3" is not reported as a save.
        if (StatPath(FolderPath() + "/" + e->d_name) != kRegular) continue;
        // DATA0 and DATA3 give 1 | 8 = 9. Slots 8 to 31 use up a call but have no bit in the mask.
        m_Mask = static_cast<uint8_t>(m_Mask | (n < 8 ? 1u << n : 0u));
        return KW_MEMCARD_BUSY;
    }
    ::closedir(m_pDir);
    // Null again, so the destructor does not close the folder a second time.
    m_pDir = nullptr;
    if (mask) *mask = m_Mask;
    Finish();
    return KW_MEMCARD_DONE;
}

int32_t PCMemCard::SaveSlot(int32_t slot, const void* image, uint32_t flags)
{
    if (m_Operation != KW_MEMCARD_IDLE && m_Operation != KW_MEMCARD_SAVING) return KW_MEMCARD_OTHER_RUNNING;
    if (m_Operation == KW_MEMCARD_IDLE) {
        // The configuration holds eight slot sizes.
        if (slot < 0 || slot >= 8) return KW_MEMCARD_FILE_ERROR;
        m_Operation = KW_MEMCARD_SAVING;
        m_Step = kCheckFolder;
        // The checksum is taken now but the image is written several calls later, so the image
        // must not change in between, or the next load will find a mismatch.
        m_Crc = Crc32(image, SlotSize(slot));
    }
    const std::string folder = FolderPath();
    switch (m_Step) {
    case kCheckFolder:
        switch (StatPath(folder)) {
        case kMissing: m_Step = kMakeFolder; return KW_MEMCARD_BUSY;
        case kDirectory: m_Step = kRecheckFolder; return KW_MEMCARD_BUSY;
        default: return Fail(KW_MEMCARD_FILE_ERROR);
        }
    case kMakeFolder:
        if (!Platform::MakeFolders(folder) || StatPath(folder) != kDirectory) return Fail(KW_MEMCARD_FILE_ERROR);
        m_Step = kRecheckFolder;
        return KW_MEMCARD_BUSY;
    // The folder may have vanished since the previous call, so it is checked once more and made
    // again if needed.
    case kRecheckFolder:
        switch (StatPath(folder)) {
        case kDirectory: break;
        case kMissing:
            if (!Platform::MakeFolders(folder)) return Fail(KW_MEMCARD_FILE_ERROR);
            break;
        default: return Fail(KW_MEMCARD_FILE_ERROR);
        }
        m_Step = kCheckSlot;
        return KW_MEMCARD_BUSY;
    case kCheckSlot:
        switch (StatPath(SlotPath(slot))) {
        case kMissing: m_Step = kWrite; return KW_MEMCARD_BUSY;
        // The overwrite flag skips the question; without it an existing slot is replaced only
        // after a yes.
        case kRegular: m_Step = (flags & KW_MEMCARD_OVERWRITE) ? kWrite : kAskOverwrite; return KW_MEMCARD_BUSY;
        default: return Fail(KW_MEMCARD_FILE_ERROR);
        }
    case kAskOverwrite:
        SetMessageTexts("!OVERWRITE SAVED DATA?!", 2, "!YES!", "!NO!", nullptr, nullptr);
        SetMessageIds(0x2202000A, 2, 0x22020001, 0x22020002, 0, 0);
        OpenDialog(2, 0);
        m_Step = kWaitAnswer;
        return KW_MEMCARD_BUSY;
    case kWaitAnswer: {
        const int32_t answer = GetDialogResult();
        if (answer == 2) return Fail(KW_MEMCARD_DECLINED);
        // Answer 1 is yes and 2 is no; anything else means the player has not chosen, and the step
        // repeats.
        if (answer != 1) return KW_MEMCARD_BUSY;
        CloseDialog();
        SetMessageTexts("!SAVING GAME!", 0, nullptr, nullptr, nullptr, nullptr);
        SetMessageIds(0x22020007, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
        OpenDialog(0, 0);
        m_Step = kWrite;
        return KW_MEMCARD_BUSY;
    }
    case kWrite: {
        // After a yes the notice is already open, so it is not opened twice.
        if ((flags & KW_MEMCARD_SHOW_DIALOG) && !IsDialogOpen()) {
            SetMessageTexts("!SAVING GAME!", 0, nullptr, nullptr, nullptr, nullptr);
            SetMessageIds(0x22020007, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
            OpenDialog(0, 0);
        }
        // The image and its trailer go to a temporary file that replaces the slot only
        // once every byte is on disk.
        const std::string temp = TempPath(slot);
        // O_TRUNC lets a temporary file left by an interrupted save be reused.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return Fail(KW_MEMCARD_BAD_DATA);
        uint8_t trailer[4];
        PutLe32(trailer, m_Crc);
        // The data is forced to disk before the rename; otherwise a power cut could leave the
        // slot's name on a file with missing contents.
        bool ok = WriteBytes(fd, image, SlotSize(slot)) && WriteBytes(fd, trailer, 4) && ::fsync(fd) == 0;
        // The close stands first so that the descriptor is released even when writing failed.
        ok = (::close(fd) == 0) && ok;
        if (ok) ok = ::rename(temp.c_str(), SlotPath(slot).c_str()) == 0;
        if (!ok) {
            ::unlink(temp.c_str());
            // The rename did not take place, so an earlier save in this slot is still whole.
            return Fail(KW_MEMCARD_BAD_DATA);
        }
        // The save is complete by now; the remaining calls only keep the notice visible.
        m_Countdown = 50.0f;
        m_Step = kCountDown;
        return KW_MEMCARD_BUSY;
    }
    case kCountDown: return CountDown();
    default: return Fail(KW_MEMCARD_FILE_ERROR);
    }
}

// The buffer must hold the slot's configured size; the checksum is read separately and never
// stored in it.
int32_t PCMemCard::LoadSlot(int32_t slot, void* buffer)
{
    if (m_Operation != KW_MEMCARD_IDLE && m_Operation != KW_MEMCARD_LOADING) return KW_MEMCARD_OTHER_RUNNING;
    if (m_Operation == KW_MEMCARD_IDLE) {
        if (slot < 0 || slot >= 8) return KW_MEMCARD_FILE_ERROR;
        switch (StatPath(SlotPath(slot))) {
        // Nothing has started yet, so these returns need no Fail and leave the object idle.
        case kMissing: return KW_MEMCARD_NO_SLOT;
        case kRegular: break;
        default: return KW_MEMCARD_FILE_ERROR;
        }
        m_Operation = KW_MEMCARD_LOADING;
        m_Step = 1;
        SetMessageTexts("!LOADING SAVE GAME!", 0, nullptr, nullptr, nullptr, nullptr);
        SetMessageIds(0x2202000B, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
        OpenDialog(0, 0);
        // Reading waits for the next call, which gives the notice a chance to appear first.
        return KW_MEMCARD_BUSY;
    }
    if (m_Step == 1) {
        const int fd = ::open(SlotPath(slot).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail(KW_MEMCARD_FILE_ERROR);
        const uint32_t size = SlotSize(slot);
        uint8_t trailer[4] = {};
        const bool complete = ReadAll(fd, buffer, size) && ReadAll(fd, trailer, 4);
        ::close(fd);
        const uint32_t stored = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                                static_cast<uint32_t>(trailer[2]) << 16 | static_cast<uint32_t>(trailer[3]) << 24;
        // The checksum is computed only over a complete read, and the fixed trailer value is
        // accepted in its place. On failure the buffer may already hold some or all of the file,
        // so the caller must not use its contents.
        if (!complete || (stored != Crc32(buffer, size) && stored != kMemCardFixedTrailer))
            return Fail(KW_MEMCARD_BAD_DATA);
        m_Countdown = 60.0f;
        m_Step = 2;
        return KW_MEMCARD_BUSY;
    }
    return CountDown();
}
