// The dashboard's line section with 5,000 lines against the same with 10, both opened in the same run once the
// groups are in the container, each in a 1,200 x 800 window whose page scrolls:
// - opening: the section made, laid out and its first frame painted;
// - scrolling: the page moved by 120 pixels at a time from the top to the end of all rows, each frame painted
//   before the next move; the slowest and the mean frame;
// - memory: the heap in use and the resident size the open section adds (its rows' texts looked up by the scroll).
// Prints both, their ratios and the targets (open under 100 ms, no frame over 8 ms, under 20 MB more).
//
//   QT_QPA_PLATFORM=offscreen build/bin/orvane_bench_lines_section [width]      (default 1200)

#include "app/app_controller.h"
#include "models/group.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "screens/lines/dashboard_proxies_section.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr double openTarget = 100;
constexpr double frameTarget = 8;
constexpr double memoryTarget = 20;
constexpr int scrollStep = 120;

double heapMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Figures
{
    double openMs = 0;
    double wholeFrameMs = 0;
    double slowestFrameMs = 0;
    double meanFrameMs = 0;
    double p99FrameMs = 0;
    int frames = 0;
    double heapMb = 0;
    double residentMb = 0;
};

Figures measure(ProviderContainer &container, int lines, int width)
{
    QList<Proxy> members;
    for (int i = 0; i < lines; ++i)
        members.append(Proxy{.name = QStringLiteral("日本 %1").arg(i), .type = QStringLiteral("Shadowsocks")});
    Group group;
    group.name = QStringLiteral("Velmora");
    group.all = members;
    group.now = members.first().name;
    group.hidden = false;
    container.notifier(groupsProvider).setState({group});
    QCoreApplication::processEvents();

    Figures figures;
    malloc_trim(0);
    const double heapBefore = heapMb();
    const double residentBefore = residentMb();
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setWidget(new DashboardProxiesSection);
    column->addWidget(page);
    window.resize(width, 800);
    window.show();
    // Shown, laid out at the window's width (the page takes the section's height) and painted.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    window.repaint();
    figures.openMs = msSince(clock);

    clock.restart();
    window.repaint();
    figures.wholeFrameMs = msSince(clock);

    QScrollBar *bar = page->verticalScrollBar();
    double total = 0;
    QList<double> frames;
    for (int value = 0; value <= bar->maximum(); value += scrollStep) {
        clock.restart();
        bar->setValue(value);
        // The frame: what the scroll asked to repaint, painted now.
        QCoreApplication::processEvents();
        const double frame = msSince(clock);
        figures.slowestFrameMs = std::max(figures.slowestFrameMs, frame);
        frames.append(frame);
        total += frame;
        ++figures.frames;
    }
    figures.meanFrameMs = total / std::max(1, figures.frames);
    std::sort(frames.begin(), frames.end());
    figures.p99FrameMs = frames.isEmpty() ? 0 : frames[int(double(frames.size() - 1) * 0.99)];
    figures.heapMb = heapMb() - heapBefore;
    figures.residentMb = residentMb() - residentBefore;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int width = argc > 1 ? std::max(300, QByteArray(argv[1]).toInt()) : 1200;
    ProviderContainer container;
    const auto keepGroups = container.listen(groupsProvider, [](const QList<Group> &) {});
    const auto keepDelays = container.listen(delayDataSourceProvider, [](const DelayMap &) {});
    container.notifier(coreStatusProvider).setState(CoreStatus::connected);
    appController().setContainer(&container);

    // A first small section warms the fonts and the style, so that neither measured one pays for them.
    measure(container, 10, width);
    const Figures small = measure(container, 10, width);
    const Figures large = measure(container, 5000, width);

    std::printf("line section at %d px: 10 lines (baseline) | 5,000 lines | ratio\n", width);
    std::printf("  open to first frame:  %7.1f ms | %7.1f ms | %5.1f   target < %.0f ms: %s\n", small.openMs,
                large.openMs, large.openMs / std::max(small.openMs, 0.01), openTarget,
                large.openMs < openTarget ? "met" : "MISSED");
    std::printf("  whole window painted: %7.2f ms | %7.2f ms | %5.1f\n", small.wholeFrameMs, large.wholeFrameMs,
                large.wholeFrameMs / std::max(small.wholeFrameMs, 0.01));
    std::printf("  scroll through all rows: slowest frame %.2f ms (%.1f x the small section's whole window), 99th "
                "percentile %.2f ms, mean %.2f ms over %d frames   target < %.0f ms: %s\n",
                large.slowestFrameMs, large.slowestFrameMs / std::max(small.wholeFrameMs, 0.01), large.p99FrameMs,
                large.meanFrameMs, large.frames, frameTarget, large.slowestFrameMs < frameTarget ? "met" : "MISSED");
    std::printf("  heap in use:          %7.1f MB | %7.1f MB | +%.1f MB   target < +%.0f MB: %s\n", small.heapMb,
                large.heapMb, large.heapMb - small.heapMb, memoryTarget,
                large.heapMb - small.heapMb < memoryTarget ? "met" : "MISSED");
    std::printf("  resident size:        %7.1f MB | %7.1f MB | +%.1f MB\n", small.residentMb, large.residentMb,
                large.residentMb - small.residentMb);
    appController().detach();
    return 0;
}
