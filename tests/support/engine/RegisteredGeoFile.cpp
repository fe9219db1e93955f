/*
 * Links the built image before registering it, and unregisters only after a successful link, while
 * the image is still alive.
 */
#include "tests/support/engine/RegisteredGeoFile.h"

#include "Kordwell/world/KWGeoFile.h"

namespace TestSupport {

RegisteredGeoFile::RegisteredGeoFile(const GeoFileBuilder& builder) : image(builder.Build())
{
    linked = image.Link();
    if (linked) RegisterGeoFile(image.GeoFile());
}

RegisteredGeoFile::~RegisteredGeoFile()
{
    if (linked) UnregisterGeoFile(image.GeoFile());
}

}  // namespace TestSupport
