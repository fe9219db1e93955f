#pragma once
// Save slots as files: "<user-data folder>/<game folder>/DATA<n>", each the save image
// followed by the little-endian CRC-32 of the image. Saves go to a temporary file in the
// same folder that is flushed and renamed over the slot, so that an interrupted save
// keeps the previous one.
#include "Kordwell/app/KWMemCard.h"

#include <cstddef>
#include <dirent.h>
#include <string>

class PCMemCard : public KWMemCard {
public:
    PCMemCard() = default;
    ~PCMemCard() override;

    bool SetConfig(const void* config) override;
    int32_t EnumerateSlots(uint8_t* mask) override;
    int32_t SaveSlot(int32_t slot, const void* image, uint32_t flags) override;
    int32_t LoadSlot(int32_t slot, void* buffer) override;
    void MakeSavePath(const char* text) override;

    // The slot folder (base path + the game's folder name) and a slot's file.
    std::string FolderPath() const;
    std::string SlotPath(int32_t slot) const;
    // The temporary file a save writes before it is renamed over the slot.
    std::string TempPath(int32_t slot) const;
    // The slot number a file name stands for, or -1: "DATA" followed by the decimal
    // number 0-31 written without leading zeros.
    static int32_t SlotNumberOfName(const char* name);

protected:
    // Writes all n bytes; false on any failure (tests make it fail).
    virtual bool WriteBytes(int fd, const void* data, size_t n);

private:
    uint32_t SlotSize(int32_t slot) const;
    void Finish();
    int32_t Fail(int32_t code);
    int32_t CountDown();

    DIR* m_pDir = nullptr;
    uint8_t m_Mask = 0;
    uint32_t m_Crc = 0;
};

// The program's one storage object.
extern PCMemCard g_MemCard;
