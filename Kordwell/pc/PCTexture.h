#pragma once
// PCTexture: the texture object of the PC layer. It owns the device texture: made from
// the bound record's image on first use (the image of the current frame, every level),
// again at each animation step, released at every device reset through the
// device-object walk, and uploaded again on the next Apply. Blank textures are render
// targets of a size made at run time.
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/PCDeviceObject.h"
#include "Kordwell/render/KWTexture.h"

class PCTexture : public PCDeviceObject, public KWTexture {
public:
    PCTexture();
    ~PCTexture() override;

    void ReleaseDeviceResources() override;
    void ReleaseDevice() override;
    void Apply() override;
    void Update(float step) override;
    bool CreateBlank(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    void FreeBlank() override;
    void Upload(bool reload) override;

    // The device format of a texture image's format index.
    static uint32_t DeviceFormat(uint32_t formatIndex);

    PCDeviceTexture* m_pDeviceTexture = nullptr;
    uint8_t m_Spare = 0;
    uint8_t m_Blank = 0;

private:
    void ReleaseDeviceTexture();
    // Copies one level of the stored image into the locked device level.
    bool UploadLevel(uint32_t level, const uint8_t* source, uint32_t storedWidth, uint32_t storedHeight,
                     uint32_t format);
    // The engine-heap block of a blank texture: its record and its image.
    uint8_t* m_pBlankBlock = nullptr;
};
