#include "AreaShrink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Weights are fractions of 256: down the columns a byte times a weight, summed,
// stays within 16 bits (eight lanes to a vector on any x86-64), and the result
// keeps 8 bits of fraction for the pass along the rows.
constexpr int kWeightBits = 8;
constexpr uint32_t kOne = 1u << kWeightBits;
constexpr size_t kKeptValues = 4 * 1024 * 1024;
// At most three old pixels to a new one along an axis (four taps): what follows a
// DCT-scaled decode. Weights of 1/256 would be too coarse for many more.
constexpr int kMostShrunk = 3;

// For each new pixel along an axis: the first old pixel it takes and the
// weights of `span` old pixels from there, which add up to exactly kOne.
// Every new pixel takes the same number of old ones (unused ones weigh 0), so
// the inner loops have a fixed length.
struct Taps {
    int span = 1;
    std::vector<int> first;
    std::vector<uint32_t> weight;   // span per new pixel
};

Taps tapsFor(int from, int to)
{
    // In units of 1/to of an old pixel, new pixel i spans [i*from, (i+1)*from)
    // and old pixel j spans [j*to, (j+1)*to).
    Taps t;
    for (int i = 0; i < to; ++i) {
        const int64_t begin = int64_t(i) * from;
        const int first = int(begin / to);
        const int last = int((begin + from - 1) / to);
        t.span = std::max(t.span, last - first + 1);
    }
    t.first.resize(to);
    t.weight.assign(size_t(to) * t.span, 0);
    for (int i = 0; i < to; ++i) {
        const int64_t begin = int64_t(i) * from;
        const int64_t end = begin + from;
        const int first = int(begin / to);
        const int last = int((end - 1) / to);
        const int start = std::min(first, from - t.span);   // the span stays inside the picture
        t.first[i] = start;
        uint32_t *w = t.weight.data() + size_t(i) * t.span;
        // Each weight is the rounded share up to its pixel's end less the rounded
        // share up to its start: every weight is within one step of the exact
        // one, and together they make exactly kOne.
        const auto share = [&](int64_t upTo) { return uint32_t(((upTo - begin) * kOne + from / 2) / from); };
        for (int j = first; j <= last; ++j)
            w[j - start] = share(std::min(end, int64_t(j + 1) * to)) - share(std::max(begin, int64_t(j) * to));
    }
    return t;
}

// Down the columns first, whole rows at a time: every new row from the old
// rows it covers, as 8-bit values with 8 bits of fraction.
void shrinkColumns(const QImage &image, int bytesPerRow, const Taps &taps, std::vector<uint16_t> &out)
{
    const int height = int(taps.first.size());
    out.assign(size_t(bytesPerRow) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint16_t *__restrict to = out.data() + size_t(y) * bytesPerRow;
        const uint32_t *w = taps.weight.data() + size_t(y) * taps.span;
        for (int k = 0; k < taps.span; ++k) {
            const auto weight = uint16_t(w[k]);
            if (weight == 0)
                continue;
            const uchar *__restrict from = image.constScanLine(taps.first[y] + k);
            for (int i = 0; i < bytesPerRow; ++i)
                to[i] = uint16_t(to[i] + uint16_t(from[i]) * weight);
        }
    }
}

// Then along the rows, into the new picture. The span is a constant, so that
// the compiler unrolls the taps.
template <int Span>
void shrinkRows(const std::vector<uint16_t> &columns, int oldWidth, const Taps &taps, QImage &result)
{
    constexpr int span = Span;
    const int width = result.width();
    constexpr uint32_t half = 1u << (2 * kWeightBits - 1);
    for (int y = 0; y < result.height(); ++y) {
        const uint16_t *line = columns.data() + size_t(y) * oldWidth;
        uchar *to = result.scanLine(y);
        const uint32_t *w = taps.weight.data();
        for (int x = 0; x < width; ++x, w += span) {
            const uint16_t *from = line + taps.first[x];
            uint32_t sum = half;
            for (int k = 0; k < span; ++k)
                sum += from[k] * w[k];
            to[x] = uchar(sum >> (2 * kWeightBits));
        }
    }
}

} // namespace

QImage areaShrunk(const QImage &image, const QSize &to)
{
    if (image.format() != QImage::Format_Grayscale8 || image.isNull() || to.isEmpty()
        || to.width() > image.width() || to.height() > image.height()
        || image.width() > kMostShrunk * to.width() || image.height() > kMostShrunk * to.height())
        return image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (to == image.size())
        return image;
    QImage result(to, image.format());
    if (result.isNull())
        return result;
    // Kept by the thread up to a size: fresh memory for every page costs more than the pass.
    thread_local std::vector<uint16_t> kept;
    std::vector<uint16_t> once;
    std::vector<uint16_t> &columns = size_t(image.width()) * size_t(to.height()) <= kKeptValues ? kept : once;
    shrinkColumns(image, image.width(), tapsFor(image.height(), to.height()), columns);
    const Taps taps = tapsFor(image.width(), to.width());
    switch (taps.span) {
    case 1: shrinkRows<1>(columns, image.width(), taps, result); break;
    case 2: shrinkRows<2>(columns, image.width(), taps, result); break;
    case 3: shrinkRows<3>(columns, image.width(), taps, result); break;
    default: shrinkRows<4>(columns, image.width(), taps, result); break;
    }
    return result;
}
