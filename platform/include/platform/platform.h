// The whole platform API, for programs written against it.
#pragma once

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/mmsystem.h"
#include "platform/types.h"
#include "platform/user.h"
