#pragma once

// The backdrop of modal dialogs: a Gaussian blur with sigma 5 both ways, edges mirrored.

#include <QImage>

namespace CommonFilter {
inline constexpr double kSigma = 5.0;
QImage blurred(const QImage &image, double sigma = kSigma);
} // namespace CommonFilter
