// How soon a modal dialog is painted after the click that opens it, over the dashboard at 1,200 × 800: the sign-out
// confirmation, opened by a click on the dashboard's "退出" chip with the window blurred behind it, against the same
// dialog over the plain scrim alone, opened by a click in the same window in the same run. "Painted" is the first
// frame that draws the dialog. Each figure is the median of many opens; the aim is the blurred dialog within 100 ms.
//
//   QT_QPA_PLATFORM=offscreen build/bin/orvane_bench_dialog_backdrop [repeats]      (default 15)
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/orvane_bench_dialog_backdrop    (through an X server)

#include "app/app_controller.h"
#include "manager/theme_manager.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/dashboard/dashboard_view.h"
#include "widgets/common_button.h"
#include "widgets/common_dialog.h"
#include "widgets/modal_overlay.h"
#include "widgets/transform_effect.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr QSize kWindowSize{1200, 800};

// Notes the first paint of a dialog that its enter transition lets show.
class FirstVisiblePaint : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto *effect = qobject_cast<TransformEffect *>(static_cast<QWidget *>(watched)->graphicsEffect());
            if (!effect || effect->opacity() > 0)
                seen = true;
        }
        return false;
    }
};

// The sign-out confirmation's make: title, text and two actions.
CommonDialog *confirmationDialog()
{
    auto *text = new QLabel(QStringLiteral("退出前请确认密码已记牢。如需修改，请前往「我的」。"));
    text->setWordWrap(true);
    return new CommonDialog(QStringLiteral("确认退出登录"), text,
                            {new CommonButton(QStringLiteral("取消"), CommonButton::Kind::text),
                             new CommonButton(QStringLiteral("退出登录"), CommonButton::Kind::filled)});
}

// Milliseconds from a click on `target` to the first frame that draws the dialog it opens; the dialog is closed
// again before returning. -1 when no dialog came.
double clickToPaintedMs(QWidget &window, QWidget *target)
{
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(target, Qt::LeftButton);
    auto *dialog = window.findChild<CommonDialog *>();
    if (!dialog)
        return -1;
    FirstVisiblePaint paint;
    dialog->installEventFilter(&paint);
    while (!paint.seen && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    dialog->removeEventFilter(&paint);
    QPointer<ModalOverlay> overlay = ModalOverlay::of(dialog);
    if (overlay)
        overlay->close();
    QElapsedTimer closing;
    closing.start();
    while (overlay && closing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return paint.seen ? ms : -1;
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? -1 : samples[samples.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    // The account stores live in memory here: the account card finds no token, and the sign-out dialog comes as
    // it does for a signed-in user.
    ProviderContainer container;
    appController().setContainer(&container);
    container.notifier(initProvider).setState(true);
    container.notifier(viewSizeProvider).setState(ViewSize{double(kWindowSize.width()), double(kWindowSize.height())});
    ThemeManager theme(container, false);

    DashboardView window(container, nullptr);
    window.resize(kWindowSize);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(500);
    auto *logout = window.findChild<QWidget *>(QStringLiteral("logoutChip"));
    // The yardstick's own opener: a button in the window's corner that shows the same dialog over the scrim alone.
    auto *plain = new CommonButton(QStringLiteral("对照"), CommonButton::Kind::text, &window);
    plain->move(0, kWindowSize.height() - plain->sizeHint().height());
    plain->show();
    QObject::connect(plain, &QAbstractButton::clicked, plain, [&window] {
        ModalOverlay::Options options = ModalOverlay::dialogOptions();
        options.blur = false;
        QCoro::connect((new ModalOverlay(&window, confirmationDialog(), options))->exec(), &window, [](QVariant) {});
    });

    std::vector<double> blurred;
    std::vector<double> scrimOnly;
    for (int i = 0; i < repeats + 1; ++i) {
        const double withBlur = clickToPaintedMs(window, logout);
        const double without = clickToPaintedMs(window, plain);
        if (withBlur < 0 || without < 0) {
            std::fprintf(stderr, "a dialog did not come (sign-out %.0f, yardstick %.0f)\n", withBlur, without);
            return 1;
        }
        if (i > 0) { // the first opens warm the caches
            blurred.push_back(withBlur);
            scrimOnly.push_back(without);
        }
    }
    const double withBlur = median(blurred);
    const double without = median(scrimOnly);
    std::printf("Click to the dialog's first painted frame over the dashboard at %dx%d (median of %d, %s)\n",
                kWindowSize.width(), kWindowSize.height(), repeats, qPrintable(QGuiApplication::platformName()));
    std::printf("  %-28s %8.1f ms\n", "scrim only (yardstick)", without);
    std::printf("  %-28s %8.1f ms   ratio to the yardstick %.2f\n", "sign-out, window blurred", withBlur,
                without > 0 ? withBlur / without : 0.0);
    std::printf("Aim: the blurred dialog within 100 ms of the click: %s\n", withBlur <= 100 ? "met" : "NOT met");
    appController().detach();
    return 0;
}
