#pragma once
// The game's save image: a tag word and a 51200-byte area holding a continue-point
// stream. A slot file holds exactly these 51204 bytes (then the storage's checksum).
#include "Code/Game/app/XMemcardGameSave.h"

class XBinaryBuffer;
class XContinuePointManager;

class XMemcardTovrelSave : public XMemcardGameSave {
public:
    static constexpr uint32_t kTag = 0xEEEEC807u;
    static constexpr uint32_t kAreaSize = 51200;
    static constexpr uint32_t kSize = kAreaSize + 4;
    // The reader looks for the end marker only while more than 4 bytes remain, so a
    // stored stream leaves at least one byte of the area after it.
    static constexpr int32_t kLongestStream = int32_t(kAreaSize) - 1;

    static const KWClassRecord s_Class;

    // Tag 0, the area filled with 0xFA.
    XMemcardTovrelSave();

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // A valid image of a new game with the current options.
    void NewImage(int32_t arg) override;
    uint32_t GetSize() const override { return kSize; }
    void* GetData() override { return &m_Image; }
    bool IsValid(int32_t slot) override { return (void)slot, m_Image.m_Tag == kTag; }
    // The live continue point (merged into the image's own when replaying) goes into
    // the area; false when the stream is too long to store.
    bool PrepareSave(int32_t slot) override;
    // The live manager starts a new game keeping options; the level of row 0 is asked for.
    void StartNewGame() override;
    void GetDescription(KWWideString& text, int32_t status) override;
    void GetShortDescription(KWWideString& text, int32_t status) override;
    // With readImage the area goes into the live manager (when it parses). The saved
    // level and entry are asked for, or levelRow's level at entry 0 (replay) when it
    // names another level. False when readImage is set and the stream does not parse:
    // nothing changes and no level is asked for.
    virtual bool ApplyLoad(bool readImage, int32_t levelRow);  // 12
    bool HoldsReadableData() const override;

    // Parses the area into a temporary manager, drops its options that are out of
    // range, and copies it over the target only on success.
    bool ReadInto(XContinuePointManager& target) const;
    // Copies a stream into the area; false (area unchanged) when it is longer than
    // kLongestStream.
    bool CopyStream(const XBinaryBuffer& stream);

    struct Image {
        uint32_t m_Tag;
        uint8_t m_Area[kAreaSize];
    };
    static_assert(sizeof(Image) == kSize);
    Image m_Image;
};
