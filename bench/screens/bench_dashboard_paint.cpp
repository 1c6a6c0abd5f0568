// How long the dashboard takes from its construction to its first painted frame, its cells already there (the
// start-up finished, no account fetched yet), against an empty page built and painted the same way in this run.
// Each figure is the median of many builds; one frame at 60 Hz is 16 ms.
//
//   QT_QPA_PLATFORM=offscreen build/bin/orvane_bench_dashboard_paint [repeats]      (default 30)

#include "app/app_controller.h"
#include "manager/theme_manager.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/dashboard/dashboard_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr QSize kViewSize{1050, 720};

// Median milliseconds of building a page with `make`, laying it out at the view's size and painting it once.
double medianFirstFrameMs(const std::function<QWidget *()> &make, int repeats)
{
    QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (int i = 0; i < repeats + 3; ++i) {
        frame.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> page(make());
        page->resize(kViewSize);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        page->render(&frame);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i >= 3) // the first builds warm the font and style caches
            samples.push_back(ms);
        page.reset();
        QCoreApplication::processEvents();
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    // The account stores live in memory here: the account card finds no token after its first frame.
    ProviderContainer container;
    appController().setContainer(&container);
    container.notifier(initProvider).setState(true);
    container.notifier(viewSizeProvider).setState(ViewSize{double(kViewSize.width()), double(kViewSize.height())});
    ThemeManager theme(container, false);

    const double empty = medianFirstFrameMs([] { return new QWidget; }, repeats);
    const double dashboard =
        medianFirstFrameMs([&container] { return new DashboardView(container, nullptr); }, repeats);
    std::printf("First frame of a page, built and painted at %dx%d (median of %d)\n", kViewSize.width(),
                kViewSize.height(), repeats);
    std::printf("  %-16s %8.2f ms\n", "empty page", empty);
    std::printf("  %-16s %8.2f ms   ratio to empty %.1f, share of one frame (16 ms) %.2f\n", "dashboard", dashboard,
                empty > 0 ? dashboard / empty : 0.0, dashboard / 16.0);
    std::printf("Target: the dashboard within one frame (16 ms).\n");
    appController().detach();
    return 0;
}
