#pragma once
#include "Kordwell/core/KWPadInput.h"

// Controllers on the PC. No device is read yet.
class PCPadInput : public KWPadInput {};
