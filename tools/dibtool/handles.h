// Owners of the platform handles that dibtool makes, so that every path frees what it made.
#pragma once

#include <utility>

#include "dib/dib.h"
#include "platform/platform.h"

namespace dibtool {

// One owned handle of a kind whose release function is `Release`; 0 owns nothing.
template <typename HandleType, void (*Release)(HandleType)>
class Owned {
public:
    Owned() = default;
    explicit Owned(HandleType handle) : handle_(handle) {}
    ~Owned() { Reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, HandleType{0})) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, HandleType{0});
        }
        return *this;
    }

    HandleType Handle() const { return handle_; }
    // Gives up the handle without releasing it (it has been freed or handed on elsewhere).
    HandleType Take() { return std::exchange(handle_, HandleType{0}); }
    explicit operator bool() const { return handle_ != 0; }
    void Reset() {
        if (handle_ != 0) Release(std::exchange(handle_, HandleType{0}));
    }

private:
    HandleType handle_ = 0;
};

inline void FreeBlock(HGLOBAL block) { GlobalFree(block); }
inline void DeleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void DeleteMemoryDc(HDC dc) { DeleteDC(dc); }

using OwnedDib = Owned<PackedDib, FreeBlock>;
using OwnedBitmap = Owned<HBITMAP, DeleteGdiObject>;
using OwnedPalette = Owned<HPALETTE, DeleteGdiObject>;
using OwnedMemoryDc = Owned<HDC, DeleteMemoryDc>;

// The address of a locked global block, unlocked when the lock goes.
class BlockLock {
public:
    explicit BlockLock(HGLOBAL block) : block_(block), address_(GlobalLock(block)) {}
    ~BlockLock() {
        if (address_ != nullptr) GlobalUnlock(block_);
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    void* Address() const { return address_; }
    BITMAPINFOHEADER* Header() const { return static_cast<BITMAPINFOHEADER*>(address_); }

private:
    HGLOBAL block_;
    void* address_;
};

}  // namespace dibtool
