#include "widgets/common_filter.h"

#include <cmath>
#include <vector>

namespace {

// Index into 0..size-1 with the edge mirrored (… 2 1 0 1 2 …).
int mirrored(int index, int size)
{
    if (size == 1)
        return 0;
    const int period = 2 * (size - 1);
    index %= period;
    if (index < 0)
        index += period;
    return index < size ? index : period - index;
}

void blurPass(const QImage &source, QImage &target, const std::vector<double> &kernel, bool horizontal)
{
    const int radius = int(kernel.size() / 2);
    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double channels[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const QRgb pixel =
                    horizontal ? source.pixel(mirrored(x + k, width), y) : source.pixel(x, mirrored(y + k, height));
                const double weight = kernel[std::size_t(k + radius)];
                channels[0] += qRed(pixel) * weight;
                channels[1] += qGreen(pixel) * weight;
                channels[2] += qBlue(pixel) * weight;
                channels[3] += qAlpha(pixel) * weight;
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
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[std::size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[std::size_t(i + radius)];
    }
    for (double &weight : kernel)
        weight /= sum;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage across(source.size(), source.format());
    QImage result(source.size(), source.format());
    blurPass(source, across, kernel, true);
    blurPass(across, result, kernel, false);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}
