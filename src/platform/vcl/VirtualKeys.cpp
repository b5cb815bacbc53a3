// SPDX-License-Identifier: MIT
#include "VirtualKeys.h"

#include <Qt>

// Qt gives the two Enter keys separate codes, so both are compared.
WORD VirtualKeyOf(int qtKey)
{
    return qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter ? VK_RETURN : 0;
}
