#pragma once
// The base of save images: what a save slot holds and how it describes itself. The
// virtual operations keep the order of the image's operation table.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdint>

class XMemcardGameSave : public KWObject {
public:
    // Slot statuses.
    enum : int32_t { kStatusUnknown = 0, kStatusEmpty = 1, kStatusValid = 3, kStatusDamaged = 4, kStatusNoCard = 5 };

    static const KWClassRecord s_Class;

    virtual const KWClassRecord* GetClass() const { return &s_Class; }  // 0
    virtual ~XMemcardGameSave() = default;                               // 1
    virtual void NewImage(int32_t arg) { (void)arg; }                    // 2
    virtual uint32_t GetSize() const { return 0; }                       // 3
    virtual void* GetData() { return nullptr; }                          // 4
    virtual bool IsValid(int32_t slot) { return (void)slot, true; }      // 5
    // Builds what the slot will hold; false when it cannot be stored (the image keeps
    // its previous contents).
    virtual bool PrepareSave(int32_t slot) { return (void)slot, true; }  // 6
    virtual void Unused7() {}                                            // 7
    virtual void StartNewGame() {}                                       // 8
    virtual void AfterLoad() {}                                          // 9
    // Appends the description of a slot of the status.
    virtual void GetDescription(KWWideString& text, int32_t status);       // 10
    virtual void GetShortDescription(KWWideString& text, int32_t status)  // 11
    {
        GetDescription(text, status);
    }
    // Whether the loaded bytes can be used beyond their tag (the game's image: its
    // stream parses).
    virtual bool HoldsReadableData() const { return true; }
};
