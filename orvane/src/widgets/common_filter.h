#pragma once

// The backdrop of modal dialogs and sheets: a Gaussian blur with sigma 5 both ways, edges mirrored.

#include <QImage>

namespace CommonFilter {
inline constexpr double kSigma = 5.0;
QImage blurred(const QImage &image, double sigma = kSigma);
// The same blur of a whole window's picture within a frame's time: blurred at a quarter of its size (where the
// sigma is a quarter too) and scaled back up smoothly. A blur this wide leaves no detail that the quarter-size
// picture could not hold.
QImage blurredBackdrop(const QImage &window, double sigma = kSigma);
} // namespace CommonFilter
