#pragma once
// The identities that locator handles are formed from ((identity << 8) | index): a
// nonzero 24-bit serial from one counter shared by every kind that forms locator ids.
#include <cstdint>

// The next identity (1 to 0xFFFFFF, then 1 again).
uint32_t NextLocatorIdentity();
