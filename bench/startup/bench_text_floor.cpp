// The text floor of the start-up benchmark: the bare window showing, in plain labels without the application's
// style sheet, the text of the home shell's first frame (signed in, desktop width, light theme): its strings, font
// families, pixel sizes, weights and icon glyphs as that frame draws them, with the application's font files
// (`platform::leaveOutWebFontFiles`). What the home shell's first frame costs beyond this window is the
// application's own work; what this window costs beyond the bare window, any window with this text pays.
// The table was taken from a render of the home shell's first frame into a paint engine that logs each text item;
// the side bar's entry icons are the icon font's ligatures drawn at 40 px into pixmaps.

#include "platform/font_files.h"
#include "reporting_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include <array>
#include <thread>

namespace {

struct Text
{
    const char *text;
    int pixelSize;
    int weight;
    bool icon = false;
};

constexpr std::array kFirstFrameText{
    // The side bar: the application's mark, names, entries and version.
    Text{"V", 26, 900}, Text{"Velmora", 18, 800}, Text{"Orvane", 12, 400}, Text{"space_dashboard", 40, 400, true},
    Text{"payment", 40, 400, true}, Text{"person", 40, 400, true}, Text{"support_agent", 40, 400, true},
    Text{"首页", 14, 400}, Text{"订阅", 14, 400}, Text{"我的", 14, 400}, Text{"客服", 14, 400},
    Text{"当前版本", 11, 600}, Text{"v0.1.0", 14, 700},
    // The dashboard's header chips.
    Text{"\ue30f", 22, 400, true}, Text{"游戏增强", 12, 500}, Text{"\ue51c", 22, 400, true}, Text{"深色模式", 12, 500},
    Text{"\ue9ba", 22, 400, true}, Text{"退出", 12, 500},
    // The account and subscription cards.
    Text{"普通套餐", 16, 700}, Text{"生效中", 11, 700}, Text{"未登录或暂无数据", 14, 400},
    Text{"您尚未购买订阅", 16, 700}, Text{"Tamsk联通，云端无界。", 12, 400}, Text{"立即选购", 14, 500},
    // The centre section: power button, status and mode switch.
    Text{"\ue8ac", 48, 400, true}, Text{"正在初始化...", 12, 500}, Text{"智能分流", 13, 600}, Text{"全域加速", 13, 500},
    // The window's title bar.
    Text{"\ue15b", 20, 400, true}, Text{"\ue5cd", 20, 400, true}};

QFont fontOf(const Text &text)
{
    QFont font;
    if (text.icon)
        font.setFamily(QStringLiteral("Material Icons"));
    else
        font.setFamilies(
            {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(text.pixelSize);
    font.setWeight(QFont::Weight(text.weight));
    return font;
}

} // namespace

int main(int argc, char *argv[])
{
    // As Orvane starts: fontconfig set up on a thread while the application object is made.
    std::jthread fontConfiguration(platform::leaveOutWebFontFiles);
    QApplication app(argc, argv);
    fontConfiguration.join();
    ReportingWindow window;
    window.setWindowTitle(QStringLiteral("text floor"));
    auto *grid = new QGridLayout(&window);
    constexpr int columns = 4;
    for (std::size_t index = 0; index < kFirstFrameText.size(); ++index) {
        auto *label = new QLabel(QString::fromUtf8(kFirstFrameText[index].text));
        label->setFont(fontOf(kFirstFrameText[index]));
        grid->addWidget(label, int(index) / columns, int(index) % columns);
    }
    window.resize(1000, 680);
    window.show();
    return app.exec();
}
