/*
 * Defines the path class's record, whose creation-function entry is null.
 */
#include "Kordwell/world/KWPath.h"

const KWClassRecord KWPath::s_Class = {nullptr, "KWPath", int32_t(sizeof(KWPath)), nullptr, nullptr};
