// The display's own device resources, built and released through the owners' hooks in
// the display's fixed orders.
#include "Kordwell/pc/PCDeviceObject.h"
#include "Kordwell/pc/PCDisplay.h"

void PCDeviceResourceOwners::InitStaticBuffers() {}
void PCDeviceResourceOwners::ReleaseStaticBuffers() {}
void PCDeviceResourceOwners::PrepareShadowTarget() {}
void PCDeviceResourceOwners::ReleaseShadowTexture() {}
void PCDeviceResourceOwners::ReleaseScreenEffects() {}
void PCDeviceResourceOwners::ReleaseSurfacePair() {}
void PCDeviceResourceOwners::CreateBatches() {}
void PCDeviceResourceOwners::ReleaseBatches() {}

void PCDeviceResourceOwners::ReleaseDeviceObjects() { PCDeviceObject::ReleaseAll(); }
