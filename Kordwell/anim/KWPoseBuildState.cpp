/*
 * Defines the shared pose-build globals, which start from their default values.
 */
#include "Kordwell/anim/KWPoseBuildState.h"

KWPoseBuildState g_PoseBuild;
KWBitSet128 g_PoseBonesWritten;
KWBitSet128 g_PoseChannelsWritten;
