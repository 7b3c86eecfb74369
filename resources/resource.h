// Identifiers of the program's resources, shared by the resource script and the C++ code.
#pragma once

#define IDR_PICTURE 101
#define IDR_SOUND 102

#define RT_PICTURE 500
#define RT_SOUND 600
