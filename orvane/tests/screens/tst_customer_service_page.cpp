// The customer-service chat in the home shell's overlay against the fixture backend's chat page, in a real web
// view: the chat loads behind a progress indicator and is shown once loaded; its failing images change nothing; a
// link to another path stays in the view, one to another host (in place or in a new window) goes to the default
// browser (a recorder) and a mail link goes nowhere; a failed load or a missing configuration shows the error, whose
// retry loads the chat; a refused session goes to the sign-in side; a data folder that cannot be made leaves the
// default profile; a page that opens windows and leaves by itself opens nothing, and a click opens one link; a base
// address that is not a web address loads nothing; shown again the page hears one resize; the back action closes
// the overlay and no back block is
// left on any path; a web-view plugin that cannot be loaded shows the error, whose retry looks for it again. Grabs
// land under make grabs' folder, in chat.

#include "chat_home_fixture.h"
#include "providers/app_state_providers.h"
#include "screens/customer_service/customer_service_page.h"
#include "support/browser_recorder.h"
#include "support/grabs.h"
#include "support/test_registry.h"
#include "widgets/common_button.h"
#include "widgets/scaffold.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineHistory> // complete: the JSON columns of the other tests in this unit meet its stream operator
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

constexpr int kLoadTimeoutMs = 30000;

// Whether the image is one colour throughout (the web view has not painted yet).
bool isBlank(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// The chat page's diagnostic lines, kept while a test listens.
QStringList chatLog;
QtMessageHandler previousHandler = nullptr;

void keepChatLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("[CustomerService] ")))
        chatLog << message;
    previousHandler(type, context, message);
}

int chatLogLines(const QString &part)
{
    return int(chatLog.filter(part).size());
}

} // namespace

class CustomerServicePageTest : public QObject
{
    Q_OBJECT

private:
    ChatHomeFixture m_chat;
    BrowserRecorder m_browser;
    QDir m_appHome;

    void open(int width)
    {
        m_chat.open(width);
    }

    int chatConfigurationRequests() const
    {
        const Json seen = m_chat.backend.requests();
        return int(std::count_if(seen.begin(), seen.end(), [](const Json &request) {
            return request.value("path", "") == "/v3/client/support/chatwoot";
        }));
    }

    // Whether the account was asked for after the last request for the chat's configuration.
    bool accountAskedAfterChatConfiguration() const
    {
        bool chatAsked = false;
        bool accountAfter = false;
        for (const Json &request : m_chat.backend.requests()) {
            const std::string path = request.value("path", "");
            if (path == "/v3/client/support/chatwoot") {
                chatAsked = true;
                accountAfter = false;
            } else if (path == "/v3/client/me") {
                accountAfter = chatAsked;
            }
        }
        return accountAfter;
    }

    CustomerServicePage *page() const
    {
        return m_chat.home->customerServicePage();
    }

    // The chat's web view, made by the application's plugin.
    QWebEngineView *chatView() const
    {
        return qobject_cast<QWebEngineView *>(page()->webView());
    }

    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return m_chat.home->findChild<T *>(name);
    }

    void showChat(bool shown)
    {
        m_chat.showChat(shown);
    }

    void openRevealedChat(int width = 1200)
    {
        open(width);
        QSignalSpy revealed(page(), &CustomerServicePage::revealed);
        showChat(true);
        QVERIFY(revealed.count() == 1 || revealed.wait(kLoadTimeoutMs));
    }

    QVariant evaluate(const QString &script)
    {
        std::optional<QVariant> result;
        chatView()->page()->runJavaScript(script, [&result](const QVariant &value) { result = value; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        return result.value_or(QVariant());
    }

    // A real click of the user on the chat page's link. The view takes input once it has shown a frame: a click
    // before that is lost, which a loaded machine made happen.
    void clickLink(const QString &id)
    {
        waitForPaint();
        const QVariantList box =
            evaluate(QStringLiteral("(function () { const r = document.getElementById('%1').getBoundingClientRect();"
                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                         .arg(id))
                .toList();
        QCOMPARE(box.size(), 2);
        QWidget *target = chatView()->focusProxy();
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    }

    QString shownPath() const
    {
        return chatView()->url().path();
    }

    void waitForPaint()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!isBlank(chatView()->grab().toImage()), 10000);
    }

    void saveGrab(const QString &name)
    {
        const QDir out(grabsFolder(QStringLiteral("chat")));
        QVERIFY(m_chat.home->grab().save(out.filePath(name + QStringLiteral(".png"))));
    }

    void setDark(bool dark)
    {
        m_chat.setDark(dark);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_chat.start());
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_chat.finish();
    }

    void init()
    {
        m_browser.opened.clear();
        m_appHome = m_chat.beginTest();
    }

    void cleanup()
    {
        m_chat.endTest();
    }

    // First: once loaded, the plugin stays loaded for the process.
    void aMissingWebViewPluginShowsTheErrorAndRetryLoadsIt()
    {
        QCoreApplication::removeLibraryPath(QStringLiteral(ORVANE_PLUGIN_DIR));
        open(1200);
        QSignalSpy failed(page(), &CustomerServicePage::failed);
        showChat(true);
        QVERIFY(failed.count() == 1 || failed.wait(kLoadTimeoutMs));
        QVERIFY(!page()->webView());
        auto *text = child<QLabel>(QStringLiteral("customerServiceError"));
        QVERIFY(text->isVisible());
        QVERIFY2(text->text().startsWith(QStringLiteral("客服加载失败：")), qPrintable(text->text()));

        QCoreApplication::addLibraryPath(QStringLiteral(ORVANE_PLUGIN_DIR));
        QSignalSpy revealed(page(), &CustomerServicePage::revealed);
        QTest::mouseClick(child(QStringLiteral("customerServiceRetryButton")), Qt::LeftButton);
        QVERIFY(revealed.wait(kLoadTimeoutMs));
        QVERIFY(chatView()->isVisible());
        QVERIFY(!text->isVisible());
    }

    void theChatLoadsOnlyOnceShownAndIsRevealedWhenLoaded()
    {
        open(1200);
        QVERIFY(!page()->webView());
        QCOMPARE(chatConfigurationRequests(), 0);

        // The chat page answers late: the web view exists, loading, behind the progress indicator.
        m_chat.backend.addFault(Json{{"path", "/widget"}, {"delay_ms", 1500}, {"times", 1}});
        QSignalSpy revealed(page(), &CustomerServicePage::revealed);
        showChat(true);
        QTRY_VERIFY_WITH_TIMEOUT(page()->webView(), kLoadTimeoutMs);
        QWebEngineView *view = chatView();
        QVERIFY(view);
        QVERIFY(revealed.isEmpty());
        QVERIFY(!view->isVisible());
        QVERIFY(child(QStringLiteral("customerServiceLoading"))->isVisible());
        QVERIFY(revealed.wait(kLoadTimeoutMs));
        QVERIFY(view->isVisible());
        QVERIFY(!child(QStringLiteral("customerServiceLoading"))->isVisible());

        const QUrl shown = view->url();
        QCOMPARE(shown.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(shown.port(), int(m_chat.backend.port()));
        QCOMPARE(shown.path(), QStringLiteral("/widget"));
        QCOMPARE(shown.query(), QStringLiteral("website_token=fixture-website-token&locale=zh_CN"));
        // The profile of its own keeps its data in the application's home.
        const QString data = m_appHome.filePath(QStringLiteral("EBWebView"));
        QWebEngineProfile *profile = view->page()->profile();
        QCOMPARE(profile->storageName(), QStringLiteral("customerService"));
        QCOMPARE(profile->persistentStoragePath(), data);
        QVERIFY(profile->cachePath().startsWith(data));
        QVERIFY(!profile->isOffTheRecord());
        QCOMPARE(chatConfigurationRequests(), 1);
    }

    void aDataFolderThatCannotBeMadeLeavesTheDefaultProfile()
    {
        // A file where the data folder belongs.
        QVERIFY(QDir().mkpath(m_appHome.path()));
        QFile blocker(m_appHome.filePath(QStringLiteral("EBWebView")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        openRevealedChat();
        QCOMPARE(chatView()->page()->profile(), QWebEngineProfile::defaultProfile());
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
    }

    void failingImagesOfTheChatChangeNothing()
    {
        openRevealedChat();
        // Both images (one of the chat's host, one of another) have failed by the time the page has loaded.
        QCOMPARE(evaluate(QStringLiteral("Array.from(document.images).filter(i => i.complete && "
                                         "i.naturalWidth === 0).length"))
                     .toInt(),
                 2);
        QVERIFY(!page()->loadError());
        QVERIFY(chatView()->isVisible());
        QVERIFY(!child(QStringLiteral("customerServiceRetryButton"))->isVisible());
    }

    void aLinkToAnotherPathStaysInTheView()
    {
        openRevealedChat();
        clickLink(QStringLiteral("samePath"));
        QTRY_COMPARE_WITH_TIMEOUT(shownPath(), QStringLiteral("/widget/faq"), kLoadTimeoutMs);
        QVERIFY(m_browser.opened.isEmpty());
        QVERIFY(chatView()->isVisible());
    }

    void linksElsewhereGoToTheBrowserAndOtherSchemesNowhere()
    {
        openRevealedChat();
        const QString elsewhere = QStringLiteral("http://127.0.0.2:%1/elsewhere").arg(m_chat.backend.port());
        // The mail link first: by the time the browser has the link after it, the mail link has been decided.
        clickLink(QStringLiteral("mail"));
        clickLink(QStringLiteral("foreign"));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.opened.size(), 1, kLoadTimeoutMs);
        QCOMPARE(m_browser.opened.first(), QUrl(elsewhere));

        // A link to a new window opens no window: it is a link like the others.
        clickLink(QStringLiteral("foreignWindow"));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.opened.size(), 2, kLoadTimeoutMs);
        QCOMPARE(m_browser.opened.last(), QUrl(elsewhere + QStringLiteral("?window")));
        QCOMPARE(shownPath(), QStringLiteral("/widget"));
        QVERIFY(!page()->loadError());
        QVERIFY(chatView()->isVisible());
    }

    void aFailureShowsTheErrorAndRetryLoadsTheChat_data()
    {
        // A fault of the backend and settings of the backend, as JSON ("" for none).
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("error");
        QTest::newRow("the chat page fails") << QByteArray(R"({"path": "/widget", "drop": true, "times": 1})")
                                             << QByteArray() << QStringLiteral("客服加载失败：页面加载失败(");
        QTest::newRow("no configuration")
            << QByteArray() << QByteArray(R"({"chat_config": {"base_url": "", "website_token": ""}})")
            << QStringLiteral("客服加载失败：Exception: 客服配置缺失，请联系管理员");
        QTest::newRow("the configuration cannot be fetched")
            << QByteArray(R"({"path": "/v3/client/support/chatwoot", "status": 500, "body": "{}", "times": 1})")
            << QByteArray() << QStringLiteral("客服加载失败：Exception: ");
    }

    void aFailureShowsTheErrorAndRetryLoadsTheChat()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QByteArray, settings);
        QFETCH(QString, error);
        if (!fault.isEmpty())
            m_chat.backend.addFault(Json::parse(fault.toStdString()));
        if (!settings.isEmpty())
            m_chat.backend.applySettings(Json::parse(settings.toStdString()));
        open(1200);
        QSignalSpy failed(page(), &CustomerServicePage::failed);
        showChat(true);
        QVERIFY(failed.count() == 1 || failed.wait(kLoadTimeoutMs));
        auto *text = child<QLabel>(QStringLiteral("customerServiceError"));
        QVERIFY(text->isVisible());
        QVERIFY2(text->text().startsWith(error), qPrintable(text->text()));
        auto *retry = child(QStringLiteral("customerServiceRetryButton"));
        QVERIFY(retry->isVisible());

        m_chat.backend.applySettings(Json{{"chat_config", nullptr}});
        QSignalSpy revealed(page(), &CustomerServicePage::revealed);
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(child(QStringLiteral("customerServiceLoading"))->isVisible());
        QVERIFY(revealed.wait(kLoadTimeoutMs));
        QVERIFY(chatView()->isVisible());
        QVERIFY(!text->isVisible());
        QCOMPARE(shownPath(), QStringLiteral("/widget"));
    }

    void aRefusedSessionGoesToTheSignInSide()
    {
        m_chat.backend.addFault(Json{{"path", "/v3/client/support/chatwoot"}, {"status", 401}, {"times", 1}});
        open(1200);
        QSignalSpy failed(page(), &CustomerServicePage::failed);
        showChat(true);
        QVERIFY(failed.count() == 1 || failed.wait(kLoadTimeoutMs));
        // The session-expiry check asked for the account after the refusal, was served and kept the session.
        QVERIFY(accountAskedAfterChatConfiguration());
        QVERIFY(QCoro::waitFor(BffService::instance()->getToken()).has_value());
        QVERIFY(child(QStringLiteral("customerServiceRetryButton"))->isVisible());
    }

    void aPageAloneOpensNothingAndAClickOpensOneLink()
    {
        m_chat.backend.applySettings(Json{{"chat_config", Json{{"base_url", m_chat.backend.baseUrl().toStdString()},
                                                               {"website_token", "unasked-windows"}}}});
        chatLog.clear();
        previousHandler = qInstallMessageHandler(keepChatLog);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
        openRevealedChat();
        const QString elsewhere = QStringLiteral("http://127.0.0.2:%1/elsewhere").arg(m_chat.backend.port());
        // Five windows and the frame's own departure, all decided.
        QTRY_COMPARE_WITH_TIMEOUT(chatLogLines(QStringLiteral("onCreateWindow url=")), 5, kLoadTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(chatLogLines(QStringLiteral("shouldOverride url=") + elsewhere), 1, kLoadTimeoutMs);
        QVERIFY(m_browser.opened.isEmpty());
        QCOMPARE(chatLogLines(QStringLiteral("no user gesture")), 1);
        QCOMPARE(shownPath(), QStringLiteral("/widget"));

        // The user's click: its three windows give one link to the browser.
        clickLink(QStringLiteral("more"));
        QTRY_COMPARE_WITH_TIMEOUT(chatLogLines(QStringLiteral("onCreateWindow url=")), 8, kLoadTimeoutMs);
        QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(elsewhere + QStringLiteral("?clicked=0"))});
        QCOMPARE(chatLogLines(QStringLiteral("no user gesture")), 2);
        QCOMPARE(shownPath(), QStringLiteral("/widget"));
    }

    void aBaseAddressThatIsNotTheWebLoadsNothing()
    {
        m_chat.backend.applySettings(
            Json{{"chat_config", Json{{"base_url", "file:///etc/"}, {"website_token", "fixture-website-token"}}}});
        open(1200);
        QSignalSpy failed(page(), &CustomerServicePage::failed);
        showChat(true);
        QVERIFY(failed.count() == 1 || failed.wait(kLoadTimeoutMs));
        QVERIFY(!page()->webView());
        QCOMPARE(child<QLabel>(QStringLiteral("customerServiceError"))->text(),
                 QStringLiteral("客服加载失败：Exception: 客服配置缺失，请联系管理员"));
    }

    void shownAgainThePageHearsOneResize()
    {
        open(1200);
        // Shown, hidden and shown again before the chat was revealed: no resize is owed.
        m_chat.container->notifier(customerServiceVisibleProvider).setState(true);
        m_chat.container->notifier(customerServiceVisibleProvider).setState(false);
        QSignalSpy revealed(page(), &CustomerServicePage::revealed);
        showChat(true);
        QVERIFY(revealed.count() == 1 || revealed.wait(kLoadTimeoutMs));
        QCOMPARE(evaluate(QStringLiteral("window.syntheticResizes")).toInt(), 0);

        showChat(false);
        showChat(true);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("window.syntheticResizes")).toInt(), 1, 10000);
        // The conversation stayed: the same view, the same page.
        QCOMPARE(shownPath(), QStringLiteral("/widget"));
    }

    void theBackActionClosesTheOverlayAndLeavesNoBlock_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("action");
        QTest::newRow("back button, wide") << 1200 << "back button";
        QTest::newRow("back button, narrow") << 400 << "back button";
        QTest::newRow("Escape, narrow") << 400 << "Escape";
        // The web content takes every key it is given: Escape there still closes the overlay.
        QTest::newRow("Escape in the web content") << 1200 << "Escape in the content";
    }

    void theBackActionClosesTheOverlayAndLeavesNoBlock()
    {
        QFETCH(int, width);
        QFETCH(QString, action);
        if (action == u"Escape in the content") {
            openRevealedChat(width);
        } else {
            open(width);
            showChat(true);
        }
        auto *scaffold = page()->findChild<CommonScaffold *>();
        QVERIFY(scaffold->backButton()->isVisible());
        if (action == u"Escape in the content") {
            QWidget *content = chatView()->focusProxy();
            QVERIFY(content);
            content->setFocus();
            QTest::keyClick(content, Qt::Key_Escape);
        } else if (action == u"Escape") {
            QTest::keyClick(m_chat.home.get(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(scaffold->backButton(), Qt::LeftButton);
        }
        QVERIFY(!m_chat.container->read(customerServiceVisibleProvider));
        QCOMPARE(m_chat.container->read(currentPageLabelProvider), PageLabel::dashboard);
        QVERIFY(!m_chat.container->read(backBlockProvider));
        QTRY_VERIFY(!m_chat.home->customerServiceOverlay()->isVisible());
        QVERIFY(!m_chat.container->read(backBlockProvider));
    }

    void aCloseThatFailsLeavesThePageAndNoBlock()
    {
        int closes = 0;
        CustomerServicePage standalone([&closes] {
            ++closes;
            throw std::runtime_error("close failed");
        });
        standalone.resize(400, 600);
        standalone.show();
        auto *back = standalone.findChild<CommonScaffold *>()->backButton();
        QTest::mouseClick(back, Qt::LeftButton);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(closes, 2);
        QVERIFY(standalone.isVisible());
        QVERIFY(!m_chat.container->read(backBlockProvider));
    }

    void grabs_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        for (const int width : {400, 1200}) {
            for (const bool dark : {false, true})
                QTest::addRow("%d %s", width, dark ? "dark" : "light") << width << dark;
        }
    }

    void grabs()
    {
        ORVANE_GRABS_FOLDER(folder, "chat");
        QFETCH(int, width);
        QFETCH(bool, dark);
        const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
        setDark(dark);
        m_chat.backend.addFault(Json{{"path", "/widget"}, {"drop", true}, {"times", 1}});
        open(width);
        QSignalSpy failed(page(), &CustomerServicePage::failed);
        showChat(true);
        QVERIFY(failed.count() == 1 || failed.wait(kLoadTimeoutMs));
        saveGrab(QStringLiteral("failed") + suffix);

        QSignalSpy revealed(page(), &CustomerServicePage::revealed);
        QTest::mouseClick(child(QStringLiteral("customerServiceRetryButton")), Qt::LeftButton);
        saveGrab(QStringLiteral("loading") + suffix);
        QVERIFY(revealed.wait(kLoadTimeoutMs));
        waitForPaint();
        saveGrab(QStringLiteral("loaded") + suffix);
    }
};

ORVANE_QTEST_MAIN(tst_customer_service_page, CustomerServicePageTest)
#include "tst_customer_service_page.moc"
