#pragma once
// Base of the engine's buffered text streams. It owns the buffer: allocated from the
// engine heap with 64-byte alignment ("Align64"); when that allocation fails the
// buffer size is 0. The disk stream (PCFileStream) implements the operations.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWString;

class KWFileStream : public KWObject {
public:
    // Open mode bits: 0x08 write, 0x10 read and write (truncating), neither of them
    // read; 0x01, 0x08 and 0x10 first prepare the folder and the file.
    enum : uint32_t { kModePrepare = 0x01, kModeRead = 0x04, kModeWrite = 0x08, kModeReadWrite = 0x10 };

    explicit KWFileStream(uint32_t bufferSize);
    virtual ~KWFileStream();
    KWFileStream(const KWFileStream&) = delete;
    KWFileStream& operator=(const KWFileStream&) = delete;

    virtual bool Open(const char* path, uint32_t mode) = 0;
    // Flushes and closes; false when buffered bytes could not be written or the close
    // failed.
    virtual bool Close() = 0;
    virtual void Rewind() = 0;
    // The next line without its line end; false at the end of the file when nothing
    // was read.
    virtual bool ReadLine(KWString& out) = 0;
    // Appends the text; false when it could not be written.
    virtual bool WriteString(const KWString& s) = 0;

    uint8_t* m_pBuffer = nullptr;
    uint32_t m_BufferSize = 0;
    uint32_t m_Position = 0;      // bytes consumed or produced by the caller
    uint32_t m_FilePosition = 0;  // where the file's own position stands
    uint32_t m_BufferFill = 0;    // bytes in the buffer
    uint32_t m_BufferPos = 0;     // next byte of the buffer to read or write
};
