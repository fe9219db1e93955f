#pragma once
#include "Kordwell/core/KWSoundClient.h"

// The PC sound client. The audio library is not bound yet.
class PCSoundClient : public KWSoundClient {};
