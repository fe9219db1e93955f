#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"

#include "Platform/PlatformPath.h"

#include <cstring>
#include <string_view>

namespace {
// The game rounds the size of its reads up to a multiple of this.
constexpr uint64_t kRoundingBytes = 32;
}  // namespace

KWAudioFileSystemStdio::KWAudioFileSystemStdio(KWAudioClock& clock, std::string root)
    : KWAudioFileSystem(clock), m_Root(root.empty() ? std::string(".") : std::move(root))
{
}

bool KWAudioFileSystemStdio::Open(KWAudioFileEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(FileLock());
    const int length = entry.record.FirstPathLength();
    if (length <= 0) return false;
    std::string path;
    if (!Platform::ResolveDataPath(m_Root, std::string_view(entry.record.path[0], length), path))
        return false;
    entry.file = std::fopen(path.c_str(), "rb");
    // Reads are large and land straight in the caller's buffer: no stdio buffer.
    if (entry.file) std::setvbuf(entry.file, nullptr, _IONBF, 0);
    entry.filePosition = 0;
    return entry.file != nullptr;
}

void KWAudioFileSystemStdio::Read(KWAudioFileEntry& entry, uint8_t* destination, uint32_t size)
{
    entry.readStatus = 2;
    if (!entry.file) return;
    // Chunks of one read follow each other: seek only when the file is elsewhere.
    if (entry.filePosition != entry.position) {
        if (fseeko(entry.file, static_cast<off_t>(entry.position), SEEK_SET) != 0) return;
        entry.filePosition = entry.position;
    }
    const size_t n = std::fread(destination, 1, size, entry.file);
    entry.filePosition += n;
    if (n < size) {
        if (std::ferror(entry.file)) {
            std::clearerr(entry.file);
            entry.filePosition = UINT64_MAX;  // unknown: seek before the next read
            return;
        }
        // The entry's remaining bytes still count this chunk.
        if (entry.remaining - n >= kRoundingBytes) return;
        std::memset(destination + n, 0, size - n);
    }
    entry.readStatus = 1;
}

void KWAudioFileSystemStdio::Close(KWAudioFileEntry& entry)
{
    if (entry.file) std::fclose(entry.file);
    entry.file = nullptr;
}

uint32_t KWAudioFileSystemStdio::Size(KWAudioFileEntry& entry)
{
    if (!entry.file || fseeko(entry.file, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(entry.file);
    std::rewind(entry.file);
    entry.filePosition = 0;
    return size < 0 ? 0 : static_cast<uint32_t>(size);
}

int KWAudioFileSystemStdio::ReadStatus(KWAudioFileEntry& entry)
{
    return static_cast<int>(entry.readStatus);
}
