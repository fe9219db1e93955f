#include "Kordwell/math/KWEulerOrder.h"

const int* EulerAxisSequence(KWEulerOrder order)
{
    static const int kSeq[6][3] = {
        {2, 1, 0},  // 2: Z, Y, X
        {1, 2, 0},  // 3: Y, Z, X
        {2, 0, 1},  // 4: Z, X, Y
        {0, 2, 1},  // 5: X, Z, Y
        {1, 0, 2},  // 6: Y, X, Z
        {0, 1, 2},  // 7: X, Y, Z
    };
    return order >= 2 && order <= 7 ? kSeq[order - 2] : nullptr;
}
