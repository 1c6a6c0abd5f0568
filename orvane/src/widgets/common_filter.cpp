/*
 * Blurs an image with a separable Gaussian. `blurred` builds a normalised kernel of 2·ceil(3σ)+1
 * taps and converts the image to premultiplied ARGB. It then runs `blurPass` along rows into one
 * image and down columns into a second, reading pixels beyond an edge through `mirrored`.
 * `blurredBackdrop` shrinks the picture to about a quarter, blurs it with a quarter of the sigma
 * and scales the result back to the full size. Both copy the input's device pixel ratio onto their
 * result.
 */
#include "widgets/common_filter.h"

#include <cmath>
#include <vector>

namespace {

// Index into 0..size-1 with the edge mirrored (… 2 1 0 1 2 …).
int mirrored(int index, int size)
{
    // A single pixel has nothing to mirror, and its period would be zero, so every index maps to
    // it.
    if (size == 1)
        return 0;
    // The reflected sequence repeats every 2·(size−1). Example with size 5 (period 8): −2 becomes
    // 6, and 6 ≥ 5 gives 8−6 = 2. Index 5 gives 3, so the edge pixel is not repeated.
    const int period = 2 * (size - 1);
    index %= period;
    if (index < 0)
        index += period;
    return index < size ? index : period - index;
}

// One pass of the kernel along rows (`horizontal`) or columns, reading and writing whole scan lines.
void blurPass(const QImage &source, QImage &target, const std::vector<float> &kernel, bool horizontal)
{
    // The kernel has odd length, so a length of 31 gives radius 15 with the centre tap at index
    // 15.
    const int radius = int(kernel.size() / 2);
    const int width = source.width();
    const int height = source.height();
    // Scan line pointers are fetched once, because the vertical pass reads a different row for
    // every tap.
    std::vector<const QRgb *> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = reinterpret_cast<const QRgb *>(source.constScanLine(y));
    for (int y = 0; y < height; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The four channels are summed in float and rounded only once per pixel, so the two
            // passes do not pile up rounding per tap.
            float channels[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const QRgb pixel = horizontal ? rows[std::size_t(y)][mirrored(x + k, width)]
                                              : rows[std::size_t(mirrored(y + k, height))][x];
                const float weight = kernel[std::size_t(k + radius)];
                channels[0] += float(qRed(pixel)) * weight;
                channels[1] += float(qGreen(pixel)) * weight;
                channels[2] += float(qBlue(pixel)) * weight;
                channels[3] += float(qAlpha(pixel)) * weight;
            }
            out[x] = qRgba(int(std::lround(channels[0])), int(std::lround(channels[1])), int(std::lround(channels[2])),
                           int(std::lround(channels[3])));
        }
    }
}

} // namespace

QImage CommonFilter::blurred(const QImage &image, double sigma)
{
    if (image.isNull() || sigma <= 0)
        return image;
    // Three sigmas each side cover nearly all of the curve. Sigma 5 gives radius 15 (31 taps) and
    // sigma 1.25 gives radius 4 (9 taps).
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    // Dividing by the sum makes the weights total 1, so a flat area keeps its colour after the
    // cut-off tails are dropped.
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += std::exp(-(i * i) / (2 * sigma * sigma));
    for (int i = -radius; i <= radius; ++i)
        kernel[std::size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)) / sum);
    // In premultiplied pixels, a fully transparent pixel carries no colour, so it cannot tint the
    // opaque pixels it is blurred into.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage across(source.size(), source.format());
    QImage result(source.size(), source.format());
    // The horizontal result feeds the vertical pass, which together give the 2-D Gaussian at a
    // cost of 2·(2r+1) taps per pixel instead of (2r+1)².
    blurPass(source, across, kernel, true);
    blurPass(across, result, kernel, false);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

QImage CommonFilter::blurredBackdrop(const QImage &window, double sigma)
{
    constexpr int kReduction = 4;
    // Anything under 8 px in either direction would shrink below 2 px, so it is blurred at full
    // size instead.
    if (window.isNull() || window.width() < 2 * kReduction || window.height() < 2 * kReduction)
        return blurred(window, sigma);
    const QSize full = window.size();
    const QImage small = window.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .scaled(full / kReduction, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Example: an 800×600 window is blurred at 200×150 with sigma 1.25 (9 taps), then stretched
    // back to exactly 800×600.
    QImage result = blurred(small, sigma / kReduction).scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.setDevicePixelRatio(window.devicePixelRatio());
    return result;
}
