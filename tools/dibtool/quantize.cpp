// Colour reduction of 24-bit pixels: palettes chosen by median cut and k-means over a histogram
// of the image, and the nearest-colour search that mapping and dithering share.
#include "quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace dibtool::quantize {
namespace {

constexpr std::size_t kChannels = 3;

std::uint32_t KeyOf(const std::uint8_t* bgr) {
    return static_cast<std::uint32_t>(bgr[0]) | static_cast<std::uint32_t>(bgr[1]) << 8 |
           static_cast<std::uint32_t>(bgr[2]) << 16;
}

// The distinct colours of the image in the order they first appear, or nothing when there are
// more than `most` (at most 256).
std::optional<std::vector<Colour>> DistinctColours(const Pixels& image, std::size_t most) {
    // Open addressing: 1024 slots hold the 256 keys at most a quarter full.
    constexpr std::size_t kSlots = 1024;
    constexpr std::uint32_t kEmpty = 0xFFFFFFFF;  // no key has bits above the colour
    std::array<std::uint32_t, kSlots> slots;
    slots.fill(kEmpty);
    std::vector<Colour> colours;
    std::uint32_t last = kEmpty;
    for (std::size_t i = 0; i + 2 < image.bgr.size(); i += 3) {
        const std::uint32_t key = KeyOf(&image.bgr[i]);
        if (key == last) continue;  // neighbours mostly share a colour
        last = key;
        std::size_t slot = (key * 0x9E3779B1u) >> 22;
        while (slots[slot] != key && slots[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
        if (slots[slot] == key) continue;
        if (colours.size() == most) return std::nullopt;
        slots[slot] = key;
        colours.push_back(Colour{image.bgr[i + 2], image.bgr[i + 1], image.bgr[i]});
    }
    return colours;
}

// The histogram counts pixels in cells of 4 x 4 x 4 colours: fine enough that splitting whole
// cells costs little error, coarse enough to stay a few megabytes.
constexpr unsigned kCellShift = 2;
constexpr std::size_t kCellLevels = 256 >> kCellShift;

// The pixels of one histogram cell as one weighted point at their exact mean.
struct WeightedColour {
    std::array<double, kChannels> colour{};  // red, green, blue
    std::array<std::uint8_t, kChannels> cell{};
    double weight = 0;
};

std::vector<WeightedColour> Histogram(const Pixels& image) {
    // Per cell: the pixel count and the sums of the pixels' offsets within the cell (each below
    // 4, so 32 bits hold them for the largest bitmaps).
    struct Cell {
        std::uint32_t count = 0;
        std::array<std::uint32_t, kChannels> offsets{};
    };
    constexpr std::uint8_t kOffsetMask = (1u << kCellShift) - 1;
    std::vector<Cell> cells(kCellLevels * kCellLevels * kCellLevels);
    for (std::size_t i = 0; i + 2 < image.bgr.size(); i += 3) {
        const std::uint8_t blue = image.bgr[i];
        const std::uint8_t green = image.bgr[i + 1];
        const std::uint8_t red = image.bgr[i + 2];
        Cell& cell =
            cells[(static_cast<std::size_t>(red >> kCellShift) * kCellLevels + (green >> kCellShift)) * kCellLevels +
                  (blue >> kCellShift)];
        ++cell.count;
        cell.offsets[0] += red & kOffsetMask;
        cell.offsets[1] += green & kOffsetMask;
        cell.offsets[2] += blue & kOffsetMask;
    }
    std::vector<WeightedColour> points;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        const Cell& cell = cells[index];
        if (cell.count == 0) continue;
        WeightedColour point;
        point.cell = {static_cast<std::uint8_t>(index / (kCellLevels * kCellLevels)),
                      static_cast<std::uint8_t>(index / kCellLevels % kCellLevels),
                      static_cast<std::uint8_t>(index % kCellLevels)};
        point.weight = cell.count;
        for (std::size_t c = 0; c < kChannels; ++c) {
            point.colour[c] = static_cast<double>(point.cell[c] << kCellShift) + cell.offsets[c] / point.weight;
        }
        points.push_back(point);
    }
    return points;
}

// The weight, sums and sum of squares of a set of points: enough for their mean and for the
// squared error of replacing each by that mean.
struct Moments {
    double weight = 0;
    std::array<double, kChannels> sum{};
    double squares = 0;

    void Add(const WeightedColour& point) {
        weight += point.weight;
        for (std::size_t c = 0; c < kChannels; ++c) {
            sum[c] += point.weight * point.colour[c];
            squares += point.weight * point.colour[c] * point.colour[c];
        }
    }
    void Add(const Moments& other) {
        weight += other.weight;
        for (std::size_t c = 0; c < kChannels; ++c) sum[c] += other.sum[c];
        squares += other.squares;
    }
    Moments Minus(const Moments& other) const {
        Moments rest = *this;
        rest.weight -= other.weight;
        for (std::size_t c = 0; c < kChannels; ++c) rest.sum[c] -= other.sum[c];
        rest.squares -= other.squares;
        return rest;
    }
    double Error() const {
        if (weight <= 0) return 0;
        double spread = squares;
        for (std::size_t c = 0; c < kChannels; ++c) spread -= sum[c] * sum[c] / weight;
        return std::max(spread, 0.0);
    }
    Colour Mean() const {
        std::array<std::uint8_t, kChannels> mean{};
        for (std::size_t c = 0; c < kChannels; ++c) {
            mean[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / weight), 0L, 255L));
        }
        return Colour{mean[0], mean[1], mean[2]};
    }
};

// A box of the median cut: a range of the points, and where it is best cut in two.
struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
    Moments moments;
    bool cuttable = false;  // false: the points cannot be told apart on any axis
    std::size_t axis = 0;
    std::size_t last = 0;  // the cut leaves cells up to this coordinate of `axis` on the first side
    double gain = 0;       // the error the cut removes
};

// Finds the cut, on any axis between any two cell coordinates, that leaves the least error.
void PlanCut(const std::vector<WeightedColour>& points, Box& box) {
    std::array<std::array<Moments, kCellLevels>, kChannels> slices{};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        for (std::size_t axis = 0; axis < kChannels; ++axis) slices[axis][points[i].cell[axis]].Add(points[i]);
    }
    const double whole = box.moments.Error();
    double least = whole;
    box.cuttable = false;
    for (std::size_t axis = 0; axis < kChannels; ++axis) {
        Moments first;
        for (std::size_t last = 0; last + 1 < kCellLevels; ++last) {
            first.Add(slices[axis][last]);
            if (first.weight <= 0) continue;
            const Moments second = box.moments.Minus(first);
            if (second.weight <= 0) break;
            const double error = first.Error() + second.Error();
            if (error < least) {
                least = error;
                box.cuttable = true;
                box.axis = axis;
                box.last = last;
            }
        }
    }
    box.gain = whole - least;
}

Box MakeBox(const std::vector<WeightedColour>& points, std::size_t begin, std::size_t end) {
    Box box;
    box.begin = begin;
    box.end = end;
    for (std::size_t i = begin; i < end; ++i) box.moments.Add(points[i]);
    PlanCut(points, box);
    return box;
}

// Cuts the points into at most `most` boxes, each time cutting the box whose cut removes the
// most error there, and gives each box's mean.
std::vector<Colour> MedianCut(std::vector<WeightedColour>& points, std::size_t most) {
    std::vector<Box> boxes{MakeBox(points, 0, points.size())};
    while (boxes.size() < most) {
        const auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return (a.cuttable ? a.gain : -1.0) < (b.cuttable ? b.gain : -1.0);
        });
        if (!widest->cuttable) break;
        const Box box = *widest;
        const auto middle =
            std::partition(points.begin() + static_cast<std::ptrdiff_t>(box.begin),
                           points.begin() + static_cast<std::ptrdiff_t>(box.end),
                           [&box](const WeightedColour& point) { return point.cell[box.axis] <= box.last; });
        const auto split = static_cast<std::size_t>(middle - points.begin());
        *widest = MakeBox(points, box.begin, split);
        boxes.push_back(MakeBox(points, split, box.end));
    }
    std::vector<Colour> colours;
    for (const Box& box : boxes) colours.push_back(box.moments.Mean());
    return colours;
}

int Squared(int value) { return value * value; }

// The nearest palette colour of any colour. The colour cube is divided into cells of equal
// sides; a cell, when first asked for, lists the palette colours that can be nearest to some
// colour in it (those no farther from the cell than the farthest point of the cell is from the
// palette colour that is nearest to all of it), closest to the cell first, so that a search
// looks at a few colours and stops at the first that lies farther from the cell than the best
// found. Small cells make short lists, large ones fewer lists to make.
class NearestColour {
public:
    // `bits`: the cells divide each channel into 2 to the `bits` spans.
    NearestColour(const std::vector<Colour>& palette, unsigned bits)
        : palette_(palette), bits_(bits), shift_(8 - bits), cells_(std::size_t{1} << (3 * bits)) {}

    // Remembers the answers for colours met before, one per slot of a direct-mapped table.
    std::uint8_t CachedIndex(int red, int green, int blue) {
        const auto colour = static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
        std::uint32_t& slot = cache_[(colour * 0x9E3779B1u) >> (32 - kCacheBits)];
        if (slot >> 8 == colour && slot != kNothingCached) return static_cast<std::uint8_t>(slot);
        const std::uint8_t index = Index(red, green, blue);
        slot = colour << 8 | index;
        return index;
    }

    std::uint8_t Index(int red, int green, int blue) {
        const std::size_t index = (static_cast<std::size_t>(red >> shift_) << (2 * bits_)) |
                                  (static_cast<std::size_t>(green >> shift_) << bits_) |
                                  static_cast<std::size_t>(blue >> shift_);
        Cell& cell = cells_[index];
        if (cell.count == 0) List(index, cell);
        const Candidate* candidate = &candidates_[cell.start];
        const Candidate* end = candidate + cell.count;
        // The distance and the index in one key, so that the least key is the nearest colour
        // with the lowest index, found without a branch that the colours would make random.
        int best = candidate->Key(red, green, blue);
        for (++candidate; candidate != end && candidate->floor <= best >> 8; ++candidate) {
            best = std::min(best, candidate->Key(red, green, blue));
        }
        return static_cast<std::uint8_t>(best & 0xFF);
    }

    const Colour& At(std::uint8_t index) const { return palette_[index]; }

private:
    static constexpr unsigned kCacheBits = 18;                   // a megabyte, within the second-level cache
    static constexpr std::uint32_t kNothingCached = 0xFFFFFFFF;  // white at index 255: never cached

    struct Cell {
        std::uint32_t start = 0;
        std::uint16_t count = 0;  // 0: not listed yet
    };
    struct Candidate {
        int floor;  // the squared distance from the cell to the colour: no colour in it is nearer
        std::uint8_t red, green, blue, index;
        // The squared distance (at most 3 x 255 x 255) above the index.
        int Key(int r, int g, int b) const {
            return (Squared(r - red) + Squared(g - green) + Squared(b - blue)) << 8 | index;
        }
    };

    // The squared distance from `value` to the nearest and to the farthest point of the span of
    // a cell's side that starts at `low`.
    int Nearest(int value, int low) const {
        const int high = low + (1 << shift_) - 1;
        return value < low ? Squared(low - value) : value > high ? Squared(value - high) : 0;
    }
    int Farthest(int value, int low) const {
        const int high = low + (1 << shift_) - 1;
        return Squared(std::max(value - low, high - value));
    }

    void List(std::size_t index, Cell& cell) {
        const int red = static_cast<int>(index >> (2 * bits_)) << shift_;
        const int green = static_cast<int>((index >> bits_) & ((1u << bits_) - 1)) << shift_;
        const int blue = static_cast<int>(index & ((1u << bits_) - 1)) << shift_;
        int bound = std::numeric_limits<int>::max();
        for (const Colour& colour : palette_) {
            bound = std::min(bound,
                             Farthest(colour.red, red) + Farthest(colour.green, green) + Farthest(colour.blue, blue));
        }
        std::vector<Candidate>& list = scratch_;
        list.clear();
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const Colour& colour = palette_[i];
            const int floor = Nearest(colour.red, red) + Nearest(colour.green, green) + Nearest(colour.blue, blue);
            if (floor <= bound) {
                list.push_back(Candidate{floor, colour.red, colour.green, colour.blue, static_cast<std::uint8_t>(i)});
            }
        }
        std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
            return a.floor != b.floor ? a.floor < b.floor : a.index < b.index;
        });
        cell.start = static_cast<std::uint32_t>(candidates_.size());
        cell.count = static_cast<std::uint16_t>(list.size());
        candidates_.insert(candidates_.end(), list.begin(), list.end());
    }

    const std::vector<Colour>& palette_;
    unsigned bits_;
    unsigned shift_;
    std::vector<Cell> cells_;
    std::vector<Candidate> candidates_;
    std::vector<Candidate> scratch_;  // a cell's list while it is made
    std::vector<std::uint32_t> cache_ = std::vector<std::uint32_t>(std::size_t{1} << kCacheBits, kNothingCached);
};

// Pixels ask many times per cell: cells of 8 x 8 x 8 keep the lists short.
constexpr unsigned kPixelSearchBits = 5;

int Rounded(double value) { return static_cast<int>(std::lround(value)); }

// The points nearest to each palette colour, as moments.
std::vector<Moments> GroupByNearest(const std::vector<WeightedColour>& points, const std::vector<Colour>& palette) {
    // Each point asks once: large cells, so that few lists are made.
    constexpr unsigned kSearchBits = 3;
    NearestColour nearest(palette, kSearchBits);
    std::vector<Moments> groups(palette.size());
    for (const WeightedColour& point : points) {
        groups[nearest.Index(Rounded(point.colour[0]), Rounded(point.colour[1]), Rounded(point.colour[2]))].Add(point);
    }
    return groups;
}

// Lloyd's k-means over the histogram's points, starting from the median cut's colours: each
// round moves every colour to the mean of the points nearest to it. Returns the colours and the
// weight of the points nearest to each in the last round (0 for a colour none was nearest to).
std::vector<Colour> Refine(const std::vector<WeightedColour>& points, std::vector<Colour> palette,
                           std::vector<double>& weights) {
    // Later rounds gain little: most colours have stopped moving.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<Moments> groups = GroupByNearest(points, palette);
        std::vector<Colour> moved = palette;
        weights.assign(palette.size(), 0);
        for (std::size_t i = 0; i < palette.size(); ++i) {
            weights[i] = groups[i].weight;
            if (groups[i].weight > 0) moved[i] = groups[i].Mean();
        }
        if (moved == palette) break;
        palette = std::move(moved);
    }
    return palette;
}

// The colours without repeats and without unused ones, most used first (the first of equals
// first).
std::vector<Colour> ByUse(const std::vector<Colour>& palette, const std::vector<double>& weights) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (weights[i] > 0 && std::find(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(i),
                                        palette[i]) == palette.begin() + static_cast<std::ptrdiff_t>(i)) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&weights](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    std::vector<Colour> colours;
    for (std::size_t i : order) colours.push_back(palette[i]);
    return colours;
}

// A pixel and its palette colour, channel by channel.
int SquaredError(const std::uint8_t* bgr, const Colour& colour) {
    return Squared(bgr[2] - colour.red) + Squared(bgr[1] - colour.green) + Squared(bgr[0] - colour.blue);
}

// Floyd and Steinberg's sixteenths for the pixel ahead, and below behind, below and below
// ahead, for those that are in the picture.
std::array<int, 4> NeighbourWeights(bool ahead, bool behind, bool belowRow) {
    return {ahead ? 7 : 0, belowRow && behind ? 3 : 0, belowRow ? 5 : 0, belowRow && ahead ? 1 : 0};
}

// A neighbour's share of an error, in sixteenths. At the picture's edges the shares of the
// neighbours that are there grow to make up the whole error, which would otherwise be lost
// (a picture one pixel wide would keep less than a third of it, and lose its light areas).
int Share(int error, int weight, int total) {
    if (total == 16) return weight * error;
    if (total == 0) return 0;
    const int sixteenths = 16 * weight * error;
    return sixteenths >= 0 ? (sixteenths + total / 2) / total : -((-sixteenths + total / 2) / total);
}

}  // namespace

std::vector<Colour> ChoosePalette(const Pixels& image, std::size_t most) {
    most = std::clamp<std::size_t>(most, 1, kMostColours);
    if (std::optional<std::vector<Colour>> distinct = DistinctColours(image, most)) return *distinct;
    std::vector<WeightedColour> points = Histogram(image);
    std::vector<double> weights;
    const std::vector<Colour> palette = Refine(points, MedianCut(points, most), weights);
    return ByUse(palette, weights);
}

std::vector<std::uint8_t> MapToPalette(const Pixels& image, const std::vector<Colour>& palette) {
    if (palette.empty()) return {};
    NearestColour nearest(palette, kPixelSearchBits);
    std::vector<std::uint8_t> indices(image.bgr.size() / 3);
    std::uint32_t lastKey = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t* bgr = &image.bgr[3 * i];
        const std::uint32_t key = KeyOf(bgr);
        if (key != lastKey) {
            lastKey = key;
            lastIndex = nearest.CachedIndex(bgr[2], bgr[1], bgr[0]);
        }
        indices[i] = lastIndex;
    }
    return indices;
}

std::vector<std::uint8_t> DitherToPalette(const Pixels& image, const std::vector<Colour>& palette) {
    if (palette.empty()) return {};
    NearestColour nearest(palette, kPixelSearchBits);
    const auto width = static_cast<std::size_t>(std::max(image.width, 0));
    const std::size_t height = width == 0 ? 0 : image.bgr.size() / 3 / width;
    std::vector<std::uint8_t> indices(width * height);
    // A colour beyond the palette's range on some channel can never be paid back: the wanted
    // colour stays within that range, so that such areas do not pile up error for their
    // neighbours.
    std::array<int, kChannels> lowest{255, 255, 255};
    std::array<int, kChannels> highest{0, 0, 0};
    for (const Colour& colour : palette) {
        const std::array<int, kChannels> channels{colour.red, colour.green, colour.blue};
        for (std::size_t c = 0; c < kChannels; ++c) {
            lowest[c] = std::min(lowest[c], channels[c]);
            highest[c] = std::max(highest[c], channels[c]);
        }
    }
    // The errors owed to this row and the next, in sixteenths, red, green, blue per pixel, with a
    // pixel of margin at both ends so that no step needs a test for the edge.
    std::vector<int> owed(3 * (width + 2), 0);
    std::vector<int> next(3 * (width + 2), 0);
    for (std::size_t y = 0; y < height; ++y) {
        const bool rightward = y % 2 == 0;
        const std::ptrdiff_t step = rightward ? 1 : -1;
        for (std::size_t n = 0; n < width; ++n) {
            const std::size_t x = rightward ? n : width - 1 - n;
            const std::uint8_t* bgr = &image.bgr[3 * (y * width + x)];
            int* here = &owed[3 * (x + 1)];
            std::array<int, kChannels> wanted{};
            for (std::size_t c = 0; c < kChannels; ++c) {
                // Rounded to the nearest sixteenth (halves up), without a branch on the sign.
                const int error = (here[c] + 8) >> 4;
                wanted[c] = std::clamp(bgr[2 - c] + error, lowest[c], highest[c]);
            }
            const std::uint8_t index = nearest.CachedIndex(wanted[0], wanted[1], wanted[2]);
            indices[y * width + x] = index;
            const Colour& got = nearest.At(index);
            const std::array<int, kChannels> error{wanted[0] - got.red, wanted[1] - got.green, wanted[2] - got.blue};
            int* below = &next[3 * (x + 1)];
            const std::array<int*, 4> neighbours{here + 3 * step, below - 3 * step, below, below + 3 * step};
            const std::array<int, 4> weights = NeighbourWeights(n + 1 < width, n > 0, y + 1 < height);
            const int total = weights[0] + weights[1] + weights[2] + weights[3];
            for (std::size_t k = 0; k < neighbours.size(); ++k) {
                for (std::size_t c = 0; c < kChannels; ++c) neighbours[k][c] += Share(error[c], weights[k], total);
            }
        }
        std::swap(owed, next);
        std::fill(next.begin(), next.end(), 0);
    }
    return indices;
}

double MeanSquaredError(const Pixels& image, const std::vector<Colour>& palette,
                        const std::vector<std::uint8_t>& indices) {
    const std::size_t pixels = std::min(image.bgr.size() / 3, indices.size());
    if (pixels == 0) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        sum += static_cast<std::uint64_t>(SquaredError(&image.bgr[3 * i], palette.at(indices[i])));
    }
    return static_cast<double>(sum) / (3.0 * static_cast<double>(pixels));
}

}  // namespace dibtool::quantize
