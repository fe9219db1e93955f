#pragma once
// The engine's buffered disk stream over the C library's files: reads lines (LF ends a
// line, CR is dropped) and writes texts through the buffer of KWFileStream. Opening for
// writing first creates the file's folder, with any missing parents.
#include "Kordwell/files/KWFileStream.h"

#include <cstdio>

class PCFileStream : public KWFileStream {
public:
    explicit PCFileStream(uint32_t bufferSize) : KWFileStream(bufferSize) {}
    ~PCFileStream() override;

    bool Open(const char* path, uint32_t mode) override;
    bool Close() override;
    void Rewind() override;
    bool ReadLine(KWString& out) override;
    bool WriteString(const KWString& s) override;

    // Size of the loose data file "DATA/<name>" under the data root; 0 when it cannot
    // be opened (or the name would leave the data root); 0xFFFFFFFF for 4 GiB or more.
    static uint32_t GetFileSize(const char* name);

    uint8_t m_Writing = 0;
    std::FILE* m_pFile = nullptr;

private:
    bool Flush();
};

// Creates the folder and every missing parent; true when the folder exists afterwards.
// A failure to read a folder's attributes for a reason other than its absence fails.
bool PCMakeFolders(const char* folder);
