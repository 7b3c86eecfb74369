// The program's per-instance state back to 0, as at the start of a task, so that one process can
// run the presentation again and again.
#pragma once

#include "orx_5721.h"

inline void ResetPresentationState() {
    hInst = 0;
    hbrPicture = 0;
    hDibPicture = 0;
    hbmPicture = 0;
    cyPicture = 0;
    cxPicture = 0;
    hwndPicture = 0;
}
