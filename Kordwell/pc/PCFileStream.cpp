/*
 * Reads lines and writes strings through stdio, with one buffer serving both directions.
 * m_Position is where the caller stands and m_FilePosition where the FILE stands: the latter runs
 * ahead by the unread bytes while reading and lags by the buffered ones while writing. Flush
 * brings the two together, so it comes before a change of direction, a rewind or a close.
 */
#include "Kordwell/pc/PCFileStream.h"

#include "Kordwell/core/KWBlockCopy.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/pc/PCApp.h"
#include "Platform/PlatformPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

PCFileStream::~PCFileStream() { Close(); }

// True means the folder exists on return; a null or empty path counts as existing, while a file of
// that name gives false.
bool PCMakeFolders(const char* folder)
{
    std::string path = Platform::ToSlashes(folder ? folder : "");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT) return false;
    // Parents first: every level below the first existing one is created.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !PCMakeFolders(path.substr(0, slash).c_str())) return false;
    // EEXIST counts as success because something else may have made the folder since the stat
    // above.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool PCFileStream::Open(const char* path, uint32_t mode)
{
    Close();
    if (!path || !*path) return false;
    const std::string file = Platform::ToSlashes(path);
    // Each of these modes leaves an empty file, wiping an existing one. With kModePrepare alone
    // the open below uses "rb", which would fail if the file were missing.
    if (mode & (kModePrepare | kModeWrite | kModeReadWrite)) {
        // A path without a folder lies in the working folder, which exists.
        const size_t slash = file.rfind('/');
        if (slash != std::string::npos && !PCMakeFolders(file.substr(0, slash).c_str())) return false;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return false;
        std::fclose(f);
    }
    const char* text = (mode & kModeWrite) ? "wb" : (mode & kModeReadWrite) ? "w+b" : "rb";
    m_pFile = std::fopen(file.c_str(), text);
    m_Position = m_FilePosition = m_BufferFill = m_BufferPos = 0;
    m_Writing = 0;
    return m_pFile != nullptr;
}

// Writes out what is buffered or, after reading, seeks back over what was not used: with 4,096
// bytes read and 100 taken, the file returns to 100.
bool PCFileStream::Flush()
{
    if (!m_pFile) return false;
    bool ok = true;
    if (m_Writing) {
        if (m_BufferFill) {
            const size_t n = std::fwrite(m_pBuffer, 1, m_BufferFill, m_pFile);
            ok = n == m_BufferFill;
            m_FilePosition += uint32_t(n);
        }
        m_Writing = 0;
    } else if (m_FilePosition != m_Position) {
        // Bytes read ahead into the buffer are given back.
        std::fseek(m_pFile, long(m_Position), SEEK_SET);
        m_FilePosition = m_Position;
    }
    m_BufferFill = m_BufferPos = 0;
    return ok;
}

bool PCFileStream::Close()
{
    if (!m_pFile) return true;
    bool ok = Flush();
    if (std::fclose(m_pFile) != 0) ok = false;
    m_pFile = nullptr;
    return ok;
}

void PCFileStream::Rewind()
{
    if (!m_pFile) return;
    Flush();
    std::fseek(m_pFile, 0, SEEK_SET);
    m_Position = m_FilePosition = 0;
}

// A line ends at '\n' and every '\r' is dropped. An empty line gives true with an empty string; at
// the end of the file a last line without '\n' still counts, and false means nothing was left.
bool PCFileStream::ReadLine(KWString& out)
{
    out = KWString();
    if (!m_pFile) return false;
    if (m_Writing) Flush();
    // Characters are gathered in a small piece and appended piece by piece; a line
    // longer than a string can hold is cut there and the rest of it skipped.
    char piece[257];
    int used = 0;
    bool full = false;
    auto spill = [&]() {
        if (!used) return;
        piece[used] = 0;
        const int room = KW_STRING_MAX_LENGTH - out.Length();
        if (used > room) {
            piece[room > 0 ? room : 0] = 0;
            full = true;
        }
        out.AppendText(piece);
        used = 0;
    };
    for (;;) {
        if (m_BufferPos >= m_BufferFill) {
            if (m_BufferSize == 0) break;
            const size_t n = std::fread(m_pBuffer, 1, m_BufferSize, m_pFile);
            m_FilePosition += uint32_t(n);
            m_BufferFill = uint32_t(n);
            m_BufferPos = 0;
            if (n == 0) break;
        }
        const char c = char(m_pBuffer[m_BufferPos++]);
        ++m_Position;
        if (c == '\n') {
            spill();
            return true;
        }
        if (c == '\r' || full) continue;
        piece[used++] = c;
        if (used == int(sizeof piece) - 1) spill();
    }
    spill();
    return !out.IsEmpty();
}

bool PCFileStream::WriteString(const KWString& s)
{
    if (!m_pFile) return false;
    // After reading, this moves the file back to m_Position and empties the buffer, so the text
    // lands where the caller stands.
    if (!m_Writing) Flush();
    const uint32_t n = uint32_t(s.Length());
    if (n == 0) return true;
    if (n > m_BufferSize) {
        if (!Flush()) return false;
        const size_t w = std::fwrite(s.Text(), 1, n, m_pFile);
        m_FilePosition += uint32_t(w);
        m_Position += uint32_t(w);
        return w == n;
    }
    // With a buffer of 4,096 bytes filled to 4,000, a string of 200 exceeds the 96 left and
    // flushes first. Flush clears m_Writing, which is why it is set again below.
    if (n > m_BufferSize - m_BufferPos && !Flush()) return false;
    KWBlockCopy(m_pBuffer + m_BufferPos, s.Text(), n);
    m_BufferPos += n;
    m_BufferFill = m_BufferPos;
    m_Position += n;
    m_Writing = 1;
    return true;
}

// Gives 0 for a missing file, for anything but a regular file and for an empty one, so callers
// cannot tell these apart.
uint32_t PCFileStream::GetFileSize(const char* name)
{
    PCApp* app = PCApp::Get();
    if (!app || !name) return 0;
    std::string path;
    if (!Platform::ResolveDataPath(app->m_DataRoot, std::string("DATA\\") + name, path)) return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    struct stat st;
    const bool ok = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(f);
    // A file of 4 GiB or more counts as 0xFFFFFFFF bytes: at least as large as any offset
    // and size of the packed index.
    return ok ? uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu)) : 0;
}
