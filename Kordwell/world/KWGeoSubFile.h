#pragma once
// KWGeoSubFile lives with the geometry file objects.
#include "Kordwell/world/KWGeoFile.h"
