/*
 * Runs the chat page through three stacked states: a progress indicator, an error with its retry
 * button, and the web view. The first showing, or a retry, runs initialize, which fetches the
 * address and hands it to loadChat. loadChat makes the view once and loads the address, and the
 * view's hooks end in reveal or failWith. showState picks the state from m_loading, m_loadError,
 * m_chatUrl, m_revealed and m_view together, so each change to them is followed by a call to it.
 */
#include "screens/customer_service/customer_service_page.h"

#include "common/app_path.h"
#include "common/file_error.h"
#include "screens/auth/backend_call.h"
#include "screens/common/centred_column.h"
#include "screens/common/themed_label.h"
#include "screens/customer_service/customer_service_navigation.h"
#include "screens/customer_service/customer_service_rules.h"
#include "screens/customer_service/customer_service_web_loader.h"
#include "services/bff_errors.h"
#include "services/bff_service.h"
#include "widgets/common_button.h"
#include "widgets/empty_states.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"

#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcCustomerService, "orvane.customerservice", QtInfoMsg)

enum StateIndex
{
    loadingState,
    errorState,
    chatState,
};

// The chat's address from the backend's configuration; an address the chat cannot load (a file or a script)
// counts as none.
QCoro::Task<QUrl> fetchChatUrl(std::shared_ptr<BffService> service)
{
    const BffChatwootConfig config = co_await service->fetchChatwootConfig();
    std::optional<QUrl> chatUrl;
    if (!config.baseUrl.isEmpty() && !config.websiteToken.isEmpty())
        chatUrl = customerServiceChatUrl(config);
    // An empty base address or token and a rejected base address all end here as a thrown
    // BffError, so the caller gets a failure instead of an address.
    if (!chatUrl)
        throw BffError(QStringLiteral("客服配置缺失，请联系管理员"));
    co_return *chatUrl;
}

} // namespace

CustomerServicePage::CustomerServicePage(std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_close(std::move(close)),
      m_navigation(std::make_unique<CustomerServiceNavigation>([this](const QString &text) { log(text); }))
{
    setObjectName(QStringLiteral("customerServicePage"));
    m_states = new QStackedWidget;
    auto *loading = new CommonCircleLoading;
    loading->setObjectName(QStringLiteral("customerServiceLoading"));
    m_states->insertWidget(loadingState, centredColumn({loading}));

    m_errorText =
        new ThemedLabel(QString(), TypeRole::bodyMedium, [](const ColorScheme &scheme) { return scheme.onSurface; });
    m_errorText->setObjectName(QStringLiteral("customerServiceError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    auto *retry = new CommonButton(QStringLiteral("重试"), CommonButton::Kind::tonal);
    retry->setObjectName(QStringLiteral("customerServiceRetryButton"));
    // The retry reruns the whole of initialize, fetch included; a view made earlier is kept and
    // reused by loadChat.
    connect(retry, &QAbstractButton::clicked, this, [this] { QCoro::connect(initialize(), this, [] {}); });
    m_states->insertWidget(errorState, centredColumn({m_errorText, retry}));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommonScaffold(
        m_states, {.title = QStringLiteral("在线客服"), .backAction = [this] { runClose(); }}, this));
    showState();
}

// Releases the view in the body, while this page and its navigation object, which the view's hooks
// call into, are both still whole.
CustomerServicePage::~CustomerServicePage()
{
    // Before the widgets it was placed among.
    m_view.reset();
}

QWidget *CustomerServicePage::webView() const
{
    return m_view ? m_view->widget() : nullptr;
}

void CustomerServicePage::log(const QString &text) const
{
    qCInfo(lcCustomerService).noquote() << QStringLiteral("[CustomerService] ") + text;
}

void CustomerServicePage::runClose()
{
    // With no close action given, the page leaves by popping the navigator it sits in, if there is
    // one.
    if (!m_close) {
        if (Navigator *navigator = Navigator::of(this))
            (void)navigator->maybePop();
        return;
    }
    // A close that fails leaves the page as it was; nothing it holds is left set.
    try {
        m_close();
    } catch (const std::exception &error) {
        log(QStringLiteral("close failed: ") + QString::fromUtf8(error.what()));
    }
}

void CustomerServicePage::setShownInShell(bool shown)
{
    // again is true only on a move from hidden to shown, so repeated shown calls do not resize
    // twice.
    const bool again = shown && !m_shown;
    m_shown = shown;
    if (!shown)
        return;
    if (!m_started) {
        m_started = true;
        QCoro::connect(initialize(), this, [] {});
        return;
    }
    // failWith also sets m_revealed, so a view showing a failure is nudged as well.
    if (again && m_view && m_revealed)
        triggerWebViewResize();
}

QCoro::Task<> CustomerServicePage::initialize()
{
    // On a retry this puts the progress indicator back before the fetch starts.
    m_loading = true;
    m_revealed = false;
    showState();
    const std::shared_ptr<BffService> service = BffService::instance();
    // A refused session has gone to the sign-in side; the page still offers its retry.
    const std::optional<BackendOutcome<QUrl>> chat = co_await callBackendFor(this, fetchChatUrl(service));
    if (!chat)
        co_return;
    m_loading = false;
    m_chatUrl = chat->answer;
    // Cleared before loadChat, because reveal ignores a finished load while an earlier error is
    // kept.
    m_loadError.reset();
    if (chat->error) {
        failWith(errorTextForm(chat->error));
        co_return;
    }
    loadChat();
}

QString CustomerServicePage::ownProfileFolder() const
{
    try {
        const QString folder = appPath().webViewDataPath();
        // A folder that cannot be made, or any exception while getting its path, gives an empty
        // folder, which the factory takes to mean the default profile.
        if (!QDir().mkpath(folder))
            throw FileError(folder, QStringLiteral("cannot be created"));
        return folder;
    } catch (const std::exception &error) {
        log(QStringLiteral("create WebViewEnvironment failed, fallback default: ") + QString::fromUtf8(error.what()));
        return QString();
    }
}

bool CustomerServicePage::createWebView()
{
    const std::variant<CustomerServiceWebViewFactory *, QString> factory = loadCustomerServiceWebViewFactory();
    if (const QString *error = std::get_if<QString>(&factory)) {
        log(QStringLiteral("web view plugin not loaded: ") + *error);
        failWith(*error);
        return false;
    }
    CustomerServiceWebViewHooks hooks = m_navigation->hooks();
    // The page adds its own load hooks to those of the navigation object; each main-frame load end
    // calls reveal, and only the first of them has any effect.
    hooks.loadSucceeded = [this] { reveal(); };
    hooks.loadFailed = [this](const QUrl &failedUrl, int code, const QString &message) {
        const QString url = redactedUrl(failedUrl);
        log(QStringLiteral("onLoadError url=%1 code=%2 message=%3").arg(url).arg(code).arg(message));
        // No frame flag is passed, so only the cancellation texts, code -999 and the host check
        // can mark a failure benign. For example, code -3 with "net::ERR_ABORTED" is ignored, and
        // so is a failure on another host; a failure on the chat's own host shows the error.
        const WebViewFailure failure{.description = message, .url = failedUrl, .code = code};
        if (isBenignWebViewFailure(failure, m_chatUrl)) {
            log(QStringLiteral("ignore benign onLoadError url=%1 code=%2 message=%3").arg(url).arg(code).arg(message));
            return;
        }
        failWith(QStringLiteral("页面加载失败(%1): %2").arg(code).arg(message));
    };
    m_view = std::get<CustomerServiceWebViewFactory *>(factory)->create(ownProfileFolder(), std::move(hooks));
    m_states->insertWidget(chatState, m_view->widget());
    return true;
}

void CustomerServicePage::loadChat()
{
    if (!m_view && !createWebView())
        return;
    // The navigation rule learns the chat's host before the load starts, so the first navigations
    // are judged against it.
    m_navigation->setChatUrl(*m_chatUrl);
    showState();
    m_view->load(*m_chatUrl);
}

void CustomerServicePage::reveal()
{
    // After a failure the view stays hidden even if a later load ends well, until a retry clears
    // m_loadError.
    if (m_revealed || m_loadError)
        return;
    m_revealed = true;
    showState();
    Q_EMIT revealed();
}

void CustomerServicePage::failWith(const QString &description)
{
    m_loadError = description;
    m_revealed = true;
    m_errorText->setText(QStringLiteral("客服加载失败：") + description);
    showState();
    Q_EMIT failed();
}

void CustomerServicePage::showState()
{
    // The first matching case wins: loading, then an error or no address, then a view not yet made
    // or loaded, then the view. After a failed fetch, for example, m_loading is false and
    // m_loadError is set, so the error state shows.
    if (m_loading)
        m_states->setCurrentIndex(loadingState);
    else if (m_loadError || !m_chatUrl)
        m_states->setCurrentIndex(errorState);
    else if (!m_revealed || !m_view)
        m_states->setCurrentIndex(loadingState);
    else
        m_states->setCurrentWidget(m_view->widget());
}

void CustomerServicePage::triggerWebViewResize()
{
    log(QStringLiteral("visible again, triggering WebView resize"));
    // Deferred to the next turn of the event loop. The captured pointer is compared so that a view
    // replaced or released in between is not used, and the timer's context drops the call once the
    // page is gone.
    QTimer::singleShot(0, this, [this, view = m_view.get()] {
        if (view == m_view.get())
            view->runJavaScript(QStringLiteral("window.dispatchEvent(new Event('resize'))"));
    });
}
