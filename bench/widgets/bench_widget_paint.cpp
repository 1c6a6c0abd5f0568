// How long one repaint of the card grid (12 cards) and of the line chart (30 samples) takes, against painting
// an empty widget of the same size, each the median of many repaints into an image of the widget's size.
//
//   QT_QPA_PLATFORM=offscreen build/bin/orvane_bench_widget_paint [repeats]

#include "widgets/card_grid.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/line_chart.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Median milliseconds of `repeats` renders of `widget` (and its children) into a fresh-cleared image.
double medianPaintMs(QWidget &widget, int repeats)
{
    // The image is sized in device pixels and then given the widget's ratio, so the render works
    // in logical coordinates. At a ratio of 2, a 1000x600 widget gets a 2000x1200 image.
    QImage image(widget.size() * widget.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget.devicePixelRatioF());
    std::vector<double> samples;
    samples.reserve(std::size_t(repeats));
    // There are 10 more renders than repeats, and the first 10 are dropped, so exactly `repeats`
    // samples remain. main never passes fewer than 10, so the median below never reads an empty
    // vector.
    for (int i = 0; i < repeats + 10; ++i) {
        // Each render starts from the same transparent image, so no pass inherits the pixels of
        // the last.
        image.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        widget.render(&image);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (i >= 10) // the first renders warm caches
            samples.push_back(ms);
    }
    // A partial sort puts the middle value in place. With an even count this is the upper of the
    // two middles: 300 samples give index 150.
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

void report(const char *what, QWidget &widget, int repeats)
{
    // The baseline is a plain widget of the same size, shown like the measured ones, so the ratio
    // shows the cost of the content over an empty render.
    QWidget empty;
    empty.resize(widget.size());
    empty.show();
    const double baseline = medianPaintMs(empty, repeats);
    const double ms = medianPaintMs(widget, repeats);
    // The 2 ms verdict checks the widget's own median, not its excess over the baseline. 1.2 ms
    // against 0.1 ms prints ratio 12.0 and "under 2 ms".
    std::printf("%-34s %4dx%-4d %8.3f ms   empty widget %7.3f ms   ratio %6.1f   %s\n", what, widget.width(),
                widget.height(), ms, baseline, ms / baseline, ms < 2.0 ? "under 2 ms" : "OVER 2 ms");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The count comes from the first argument and is at least 10, so a non-number (atoi gives 0)
    // becomes 10. Without an argument it is 300.
    const int repeats = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    // A fixed colour scheme makes every run paint the same colours.
    Theme::current().apply(generateColorScheme(QColor::fromRgba(0xFF5B41E1), Brightness::light, SchemeVariant::content),
                           1.0);

    QWidget grid;
    // The layout is parented to `grid`, which owns it and the cards added to it.
    auto *layout = new GridLayout(8, 16, 16, &grid);
    for (int i = 0; i < 12; ++i) {
        auto *content = new QLabel(QStringLiteral("卡片 %1 · 1.2 MB/s").arg(i + 1));
        content->setContentsMargins(16, 8, 16, 16);
        // Cards 1, 4, 7 and 10 (i divisible by 3) are filled, the rest plain, and only card 2 is
        // selected.
        auto *card = new CommonCard(content, {.type = i % 3 == 0 ? CommonCardType::filled : CommonCardType::plain,
                                              .selected = i == 1,
                                              .info = Info{QStringLiteral("Card %1").arg(i + 1), Icons::speed}});
        // Cards 1, 5 and 9 get 8 and the others 4.
        layout->addCard(card, i % 4 == 0 ? 8 : 4);
    }
    grid.resize(1000, 600);
    // The width is fixed at 1000 first, then the height is set to what the layout needs at that
    // width, so every card lies inside the rendered area.
    grid.resize(1000, layout->heightForWidth(1000));
    grid.show();
    // Pending show and layout events are handled here so that the first timed render sees the
    // final geometry.
    QCoreApplication::processEvents();

    LineChart chart;
    QList<QPointF> samples;
    for (int i = 0; i < 30; ++i)
        samples.append({double(i), 1e6 * (1.5 + std::sin(i / 3.0))});
    chart.setPoints(samples);
    chart.resize(480, 120);
    chart.show();
    QCoreApplication::processEvents();

    std::printf("widget paint, median of %d repaints each\n", repeats);
    report("card grid, 12 cards", grid, repeats);
    report("line chart, 30 samples", chart, repeats);
    // No event loop is entered: render paints at once, so the process ends after printing.
    return 0;
}
