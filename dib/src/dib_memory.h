// The bounded reader of DIB memory images, for the module's own callers that know the length.
#pragma once

#include "dib/dib.h"

// As DibReadHeaderFromMemory, reading nothing at or past image + length: an image that ends
// before its headers or colour table do gives 0, and DibBitsOffset keeps its value.
PackedDib DibReadHeaderFromMemory(const void FAR* image, DWORD length);
