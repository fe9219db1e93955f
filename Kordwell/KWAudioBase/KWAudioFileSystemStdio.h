#pragma once
// The file reader over the C standard I/O library. A record's first path is a data
// name relative to the root (the working directory unless given): '\' or '/'
// separators, matched case-insensitively; absolute names and names that leave the
// root are refused. Reads complete before Read returns.
#include "Kordwell/KWAudioBase/KWAudioFileSystem.h"

#include <string>

class KWAudioFileSystemStdio : public KWAudioFileSystem {
public:
    explicit KWAudioFileSystemStdio(KWAudioClock& clock, std::string root = std::string());

protected:
    bool Open(KWAudioFileEntry& entry) override;
    // A read whose file ends at most 31 bytes before the end of the whole read fills the
    // rest with zeros and completes: the game rounds the sizes of its reads up to a
    // multiple of 32. A file that ends earlier (a volume cut short) and an I/O error
    // report the read as failed.
    void Read(KWAudioFileEntry& entry, uint8_t* destination, uint32_t size) override;
    void Close(KWAudioFileEntry& entry) override;
    uint32_t Size(KWAudioFileEntry& entry) override;
    int ReadStatus(KWAudioFileEntry& entry) override;

private:
    std::string m_Root;
};
