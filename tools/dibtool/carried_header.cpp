// What a conversion from BMP to BMP carries from its input's header: a V4 or V5 header's fields
// past the first 40 bytes (masks, colour space, gamma, intent), the resolution, and the bytes of
// an embedded or linked colour profile, kept as they are, not applied.
#include "carried_header.h"

#include <algorithm>
#include <cstring>

#include "alpha.h"
#include "bmp_layout.h"
#include "input_file.h"
#include "notes.h"
#include "output_file.h"
#include "tool_error.h"

namespace dibtool {
namespace {

constexpr std::size_t kMasksEnd = 56;  // red, green, blue and alpha masks end here
constexpr std::size_t kColourSpaceAt = 56;
constexpr std::size_t kProfileDataAt = 112;  // V5: the profile's offset from the header's start
constexpr std::size_t kProfileSizeAt = 116;
constexpr DWORD kProfileLinked = 0x4C494E4B;    // 'LINK': the profile's file name
constexpr DWORD kProfileEmbedded = 0x4D424544;  // 'MBED': the profile itself

bool NamesProfile(const std::vector<BYTE>& header) {
    if (header.size() < kV5HeaderBytes) return false;
    const DWORD space = Read32(header, kColourSpaceAt);
    return (space == kProfileLinked || space == kProfileEmbedded) && Read32(header, kProfileSizeAt) != 0;
}

// The profile's bytes from the file; empty, with a note, when they cannot be had.
std::vector<BYTE> ReadProfile(const std::vector<BYTE>& header, const std::string& file) {
    const std::string name = InputName(file);
    Input input(file, kFileHeaderBytes);
    if (input.IsStream()) {
        Note(name + ": its colour profile is not carried: a stream is read no further than its bits");
        return {};
    }
    const bool fileHeader = input.Head().size() >= 2 && input.Head()[0] == 'B' && input.Head()[1] == 'M';
    const std::size_t at = (fileHeader ? kFileHeaderBytes : 0) + Read32(header, kProfileDataAt);
    const std::size_t size = Read32(header, kProfileSizeAt);
    const std::size_t length = input.Length().value_or(0);
    if (at > length || size > length - at) {
        Note(name + ": its colour profile is not carried: its " + std::to_string(size) + " bytes at " +
             std::to_string(at) + " lie past the file's end");
        return {};
    }
    std::vector<BYTE> profile(size);
    if (input.ReadAt(at, size, profile.data()) != size) return {};
    return profile;
}

}  // namespace

CarriedHeader CarriedHeaderOf(PackedDib dib, const std::string& file) {
    CarriedHeader carried;
    {
        const BlockLock lock(dib);
        const BITMAPINFOHEADER* header = lock.Header();
        if (header == nullptr) return carried;
        carried.x_pels_per_meter = header->biXPelsPerMeter;
        carried.y_pels_per_meter = header->biYPelsPerMeter;
        if (header->biSize > kInfoHeaderBytes) {
            const auto* bytes = reinterpret_cast<const BYTE*>(header);
            carried.header.assign(bytes, bytes + header->biSize);
        }
    }
    if (NamesProfile(carried.header)) carried.profile = ReadProfile(carried.header, file);
    if (NamesProfile(carried.header) && carried.profile.empty()) {
        // Not carried: the header names no profile then, rather than one that is not there.
        PutDword(carried.header.data(), kColourSpaceAt, 0x73524742);  // 'sRGB'
        PutDword(carried.header.data(), kProfileDataAt, 0);
        PutDword(carried.header.data(), kProfileSizeAt, 0);
    }
    return carried;
}

OwnedDib WithCarriedHeader(OwnedDib output, const CarriedHeader& carried, bool keepMasks, const std::string& name) {
    {
        const BlockLock lock(output.Handle());
        BITMAPINFOHEADER* header = lock.Header();
        if (header == nullptr) throw InputError(name, "not enough memory for the bitmap");
        header->biXPelsPerMeter = carried.x_pels_per_meter;
        header->biYPelsPerMeter = carried.y_pels_per_meter;
    }
    if (carried.header.empty()) return output;
    const BlockLock lock(output.Handle());
    const auto* block = static_cast<const BYTE*>(lock.Address());
    const BITMAPINFOHEADER* header = lock.Header();
    const std::size_t ownHeader = header->biSize;
    const std::size_t rest = GlobalSize(output.Handle()) - ownHeader;  // the colour table and the bits
    const std::size_t headerBytes = std::max(carried.header.size(), ownHeader);
    OwnedDib carrying(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(headerBytes + rest)));
    const BlockLock target(carrying.Handle());
    auto* bytes = static_cast<BYTE*>(target.Address());
    if (bytes == nullptr) throw InputError(name, "not enough memory for the bitmap");
    std::memcpy(bytes, carried.header.data(), carried.header.size());
    std::memcpy(bytes, block, keepMasks ? std::min(ownHeader, kMasksEnd) : kInfoHeaderBytes);
    // Masks mean nothing to BI_RGB and run-length pixels: none are left to mislead a reader.
    if (!keepMasks && headerBytes > kInfoHeaderBytes) {
        std::memset(bytes + kInfoHeaderBytes, 0, std::min(headerBytes, kMasksEnd) - kInfoHeaderBytes);
    }
    PutDword(bytes, 0, static_cast<DWORD>(headerBytes));
    std::memcpy(bytes + headerBytes, block + ownHeader, rest);
    return carrying;
}

namespace {

// Points a V5 header's profile offset at the bytes behind the bits, where the profile goes.
void PlaceProfile(PackedDib dib, const CarriedHeader& carried) {
    if (carried.profile.empty()) return;
    const BlockLock lock(dib);
    BITMAPINFOHEADER* header = lock.Header();
    if (header != nullptr && header->biSize >= kV5HeaderBytes) {
        const DWORD behindBits = header->biSize + 4 * header->biClrUsed + header->biSizeImage;
        PutDword(reinterpret_cast<BYTE*>(header), kProfileDataAt, behindBits);
    }
}

}  // namespace

// A profile behind the bits is not counted in the file's size.
BITMAPFILEHEADER FileHeaderFor(const BITMAPINFOHEADER& header, DWORD headerBytes) {
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // 'BM'
    file.bfOffBits = static_cast<DWORD>(kFileHeaderBytes) + headerBytes;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    return file;
}

void WriteBmpCarrying(PackedDib dib, const CarriedHeader& carried, const std::string& outputFile) {
    PlaceProfile(dib, carried);
    OutputFile file(outputFile);
    file.WriteDib(dib);
    if (!carried.profile.empty()) file.Write(carried.profile.data(), carried.profile.size());
    file.Commit();
}

void WriteBmpCarrying(PackedDib headers, const CarriedHeader& carried, const std::string& outputFile,
                      const std::function<void(OutputFile&)>& bits) {
    PlaceProfile(headers, carried);
    OutputFile file(outputFile);
    {
        const BlockLock lock(headers);
        const BITMAPINFOHEADER* header = lock.Header();
        if (header == nullptr) throw InputError(outputFile, "not enough memory for the bitmap");
        const DWORD headerBytes = GlobalSize(headers);
        const BITMAPFILEHEADER fileHeader = FileHeaderFor(*header, headerBytes);
        file.Write(&fileHeader, sizeof fileHeader);
        file.Write(header, headerBytes);
    }
    bits(file);
    if (!carried.profile.empty()) file.Write(carried.profile.data(), carried.profile.size());
    file.Commit();
}

}  // namespace dibtool
