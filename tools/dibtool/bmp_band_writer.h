// A 24-bit BMP file written from rows that come top row first, as a PNG decoder gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "input_file.h"
#include "output_file.h"
#include "png_files.h"

namespace dibtool {

// The rows go into a band, bottom-up as the file stores them, and each band, once full, is
// written at its place: the bands from the end of the file towards its start. No block holds the
// whole picture, whose fresh pages would cost more than its decoding in a process that lives for
// one conversion.
class BmpBandWriter final : public PngRowSink {
public:
    // The output file is made when the rows are taken.
    explicit BmpBandWriter(std::string outputFile) : outputFile_(std::move(outputFile)) {}

    // Takes the rows of 24-bit BI_RGB headers: makes the file and writes the headers.
    bool Take(const BITMAPINFOHEADER& header) noexcept override;
    BYTE* Row(std::uint32_t y) noexcept override;
    // Writes the band once its last row is in.
    bool Written(std::uint32_t y) noexcept override;
    bool Failed() const noexcept override { return static_cast<bool>(failure_); }
    void ThrowFailure() override;

    bool Taken() const { return file_.has_value(); }
    // The file replaces its target (OutputFile::Commit), the rows that never came zero, as in the
    // zeroed block of a PNG whose image data ends early.
    void Commit();

private:
    // The band row `y` falls in: its first row counted from the top, and its rows.
    std::size_t BandStart(std::size_t y) const { return y / band_rows_ * band_rows_; }
    std::size_t BandRows(std::size_t first) const { return std::min(band_rows_, height_ - first); }
    // Writes the band that starts at row `first`; 0 or the system's error.
    int WriteBand(std::size_t first) noexcept;

    std::string outputFile_;
    std::optional<OutputFile> file_;
    std::size_t stride_ = 0;
    std::size_t height_ = 0;
    std::size_t band_rows_ = 0;
    std::size_t bits_at_ = 0;  // where the bits start in the file
    std::size_t rows_in_ = 0;  // rows handed to Written, from the top
    Bytes band_;
    std::exception_ptr failure_;
};

}  // namespace dibtool
