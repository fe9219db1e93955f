#include "Code/Game/player/XCameraMode_Follow.h"

void XCameraMode_Follow::SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, XPath* path)
{
    m_StartHeading = heading;
    m_GuideFlags[0] = guideA, m_GuideFlags[1] = guideB, m_GuideFlags[2] = guideC;
    m_pGuidePath = path;
}
