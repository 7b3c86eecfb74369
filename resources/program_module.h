// The program's module record, compiled from the resource script and the module definition.
#pragma once

#include "platform/kernel.h"
#include "resource.h"

const platform::ModuleRecord& ProgramModule();
