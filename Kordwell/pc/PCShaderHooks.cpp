// The display's hooks into the shader pipeline and the fixed-function path.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCFixedFunction.h"
#include "Kordwell/pc/PCShaderPipeline.h"

void PCDeviceResourceOwners::InitShaders() { ::CreateShaders(); }
void PCDeviceResourceOwners::ReleaseShaders() { ::ReleaseShaders(); }
void PCDeviceResourceOwners::InitFixedFunction() { CreateFixedDeclarations(); }
void PCDeviceResourceOwners::ReleaseFixedFunction() { ReleaseFixedDeclarations(); }
void PCDeviceResourceOwners::SelectShader(int type) { ::SelectShader(type); }
