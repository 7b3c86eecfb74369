// A 24-bit BMP file written from rows that come top row first, a band at a time.
#include "bmp_band_writer.h"

#include <algorithm>
#include <cstring>

#include "carried_header.h"
#include "dib_io.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// A band this large stays in the cache between the rows' decoding and its write.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

}  // namespace

bool BmpBandWriter::Take(const BITMAPINFOHEADER& header) noexcept {
    if (header.biBitCount != 24 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight <= 0)
        return false;
    try {
        stride_ = RowLength(header.biWidth, 24);
        height_ = static_cast<std::size_t>(header.biHeight);
        band_rows_ = std::clamp<std::size_t>(kBandBytes / stride_, 1, height_);
        // Zero once: the rows' padding is never written.
        band_.assign(band_rows_ * stride_, 0);
        file_.emplace(outputFile_);
        const BITMAPFILEHEADER fileHeader = FileHeaderFor(header, sizeof header);
        file_->Write(&fileHeader, sizeof fileHeader);
        file_->Write(&header, sizeof header);
        bits_at_ = sizeof fileHeader + sizeof header;
    } catch (...) {
        failure_ = std::current_exception();
    }
    return true;
}

BYTE* BmpBandWriter::Row(std::uint32_t y) noexcept {
    const std::size_t first = BandStart(y);
    return band_.data() + (BandRows(first) - 1 - (y - first)) * stride_;
}

int BmpBandWriter::WriteBand(std::size_t first) noexcept {
    const std::size_t rows = BandRows(first);
    // The band's bottom row is the file's row height - first - rows, counted from the bottom.
    const std::size_t at = bits_at_ + (height_ - first - rows) * stride_;
    return file_->WriteAtOrError(at, band_.data(), rows * stride_);
}

bool BmpBandWriter::Written(std::uint32_t y) noexcept {
    rows_in_ = std::size_t{y} + 1;
    const std::size_t first = BandStart(y);
    if (y != first + BandRows(first) - 1) return true;
    const int error = WriteBand(first);
    if (error == 0) return true;
    try {
        file_->FailWrite(error);
    } catch (...) {
        failure_ = std::current_exception();
    }
    return false;
}

void BmpBandWriter::ThrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
}

void BmpBandWriter::Commit() {
    if (rows_in_ < height_) {
        // The band the rows stopped in keeps them, its missing rows zero; the bands above are zero.
        std::size_t first = BandStart(rows_in_);
        const std::size_t kept = rows_in_ - first;
        std::memset(band_.data(), 0, (BandRows(first) - kept) * stride_);
        for (; first < height_; first += band_rows_) {
            if (const int error = WriteBand(first); error != 0) file_->FailWrite(error);
            std::memset(band_.data(), 0, band_.size());
        }
    }
    file_->Commit();
}

}  // namespace dibtool
