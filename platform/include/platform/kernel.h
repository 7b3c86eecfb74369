// KERNEL services of the platform: global and local memory, files, resources and modules.
#pragma once

#include <cstddef>
#if __cplusplus >= 202002L
#include <span>
#endif

#include "platform/types.h"

// ---- Global memory -------------------------------------------------------------------------
// Blocks are reached through 16-bit handles, may exceed 64 KB and move when resized.
// New and grown memory is always zero-filled.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Blocks of up to 512 MiB, within what P16_GLOBAL_MEMORY leaves; 0 for a larger request or one
// past that ceiling.
HGLOBAL WINAPI GlobalAlloc(UINT flags, DWORD bytes);
// Returns the handle to use from now on (it may differ from the one passed), or 0 with the old
// block untouched. A locked block is never resized.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);
// Returns 0 on success, the handle itself when it could not be freed.
HGLOBAL WINAPI GlobalFree(HGLOBAL block);
void FAR* WINAPI GlobalLock(HGLOBAL block);
// Returns nonzero while the block is still locked afterwards.
BOOL WINAPI GlobalUnlock(HGLOBAL block);
DWORD WINAPI GlobalSize(HGLOBAL block);
void WINAPI hmemcpy(void FAR* destination, const void FAR* source, LONG bytes);

// ---- Local memory --------------------------------------------------------------------------
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_MOVEABLE = 0x0002;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes);
HLOCAL WINAPI LocalFree(HLOCAL block);  // 0 on success
void NEAR* WINAPI LocalLock(HLOCAL block);
BOOL WINAPI LocalUnlock(HLOCAL block);
UINT WINAPI LocalSize(HLOCAL block);

// ---- Files ---------------------------------------------------------------------------------
inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_CREATE = 0x1000;

inline constexpr int OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    UINT nErrCode;
    BYTE reserved[4];
    char szPathName[OFS_MAXPATHNAME];
};

inline constexpr int SEEK_FROM_START = 0;  // origins of _llseek
inline constexpr int SEEK_FROM_CURRENT = 1;
inline constexpr int SEEK_FROM_END = 2;

HFILE WINAPI OpenFile(LPCSTR fileName, OFSTRUCT FAR* info, UINT mode);
LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
// _lread and _lwrite return the count moved, or (UINT)HFILE_ERROR on an error.
UINT WINAPI _lread(HFILE file, void FAR* buffer, UINT bytes);
LONG WINAPI _hread(HFILE file, void FAR* buffer, LONG bytes);
UINT WINAPI _lwrite(HFILE file, const void FAR* buffer, UINT bytes);
LONG WINAPI _hwrite(HFILE file, const void FAR* buffer, LONG bytes);
HFILE WINAPI _lclose(HFILE file);  // 0 on success

// ---- Resources -----------------------------------------------------------------------------
inline constexpr WORD RT_CURSOR = 1;
inline constexpr WORD RT_BITMAP = 2;
inline constexpr WORD RT_ICON = 3;
inline constexpr WORD RT_GROUP_CURSOR = 12;
inline constexpr WORD RT_GROUP_ICON = 14;
inline constexpr WORD RT_VERSION = 16;

// Load and memory options of a resource, as the resource script states them.
inline constexpr WORD RES_MOVEABLE = 0x0010;
inline constexpr WORD RES_PURE = 0x0020;
inline constexpr WORD RES_PRELOAD = 0x0040;
inline constexpr WORD RES_DISCARDABLE = 0x1000;

// Names and types are integer identifiers (MAKEINTRESOURCE) or strings, which match without
// regard to case; a string "#123" stands for the integer identifier 123.
HRSRC WINAPI FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
HGLOBAL WINAPI LoadResource(HINSTANCE instance, HRSRC resource);
void FAR* WINAPI LockResource(HGLOBAL resource);  // GlobalUnlock gives the lock up
BOOL WINAPI FreeResource(HGLOBAL resource);       // 0 once the resource is released
DWORD WINAPI SizeofResource(HINSTANCE instance, HRSRC resource);

// ---- Modules and instances -----------------------------------------------------------------
// The module records hold spans, so they are there from C++20 on; programs of C++17 use the rest
// of the API (the resource calls above take the instance the start-up code made).
#if __cplusplus >= 202002L
namespace platform {

// One resource of a module, as the resource compiler lays it out. A name or type that is an
// integer identifier has a null string and its number in the id field.
struct ResourceRecord {
    WORD type_id;
    const char* type_name;
    WORD name_id;
    const char* name;
    WORD options;  // RES_ flags
    std::span<const BYTE> bytes;
};

// The address of an exported procedure, whatever its form: whoever calls it casts it back to
// the form it has (window procedures, here).
using ExportedProcedure = void (*)();

struct ExportRecord {
    const char* name;
    WORD ordinal;
    ExportedProcedure procedure;
};

// What the module definition and the resource script say about a program.
struct ModuleRecord {
    const char* name;
    const char* description;
    WORD windows_version;  // major in the high byte: 0x030A is 3.10
    WORD heap_size;
    WORD stack_size;
    bool data_per_instance;
    std::span<const ResourceRecord> resources;
    std::span<const ExportRecord> exports;
};

// Makes an instance of a module whose resources the KERNEL calls then serve; 0 on failure.
HINSTANCE CreateInstance(const ModuleRecord& module);
// Ends an instance; resources still loaded from it are released.
void DestroyInstance(HINSTANCE instance);
const ModuleRecord* ModuleOf(HINSTANCE instance);

}  // namespace platform
#endif

// ---- A program's own memory under the ceiling ----------------------------------------------
namespace platform {

// Counts `bytes` of a program's own buffers against the ceiling on global memory
// (P16_GLOBAL_MEMORY), beside its blocks, resources and bitmaps, so that one setting bounds
// all of its large memory. False, counting nothing, when they would pass the ceiling.
bool ReserveGlobalMemory(std::size_t bytes);
// Gives back bytes that ReserveGlobalMemory counted.
void ReturnGlobalMemory(std::size_t bytes);

}  // namespace platform
