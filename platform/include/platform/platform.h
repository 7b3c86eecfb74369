// The whole platform API, for programs written against it.
#pragma once

#include "platform/types.h"
#include "platform/kernel.h"
#include "platform/gdi.h"
#include "platform/mmsystem.h"
#include "platform/user.h"
