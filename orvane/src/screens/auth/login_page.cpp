/*
 * Builds the developer sign-in form inside a scaffold. onLogin trims the e-mail address, requires
 * both fields, then logs in and fetches the configuration in a single try. A failure is logged and
 * shown in the status line with the raw error text after "失败: ". A success pops the page and
 * starts the import as a separate guarded task that no longer uses the page.
 */
#include "screens/auth/login_page.h"

#include "app/bff_config_import.h"
#include "app/guarded_zone.h"
#include "common/console_print.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/form_field.h"
#include "screens/auth/form_submission.h"
#include "services/bff_errors.h"
#include "services/bff_service.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// A thin forwarder to CoreControllerExt, so screens that include login_page.h can reach the
// import. The header declares showUserError with a default of true.
QCoro::Task<bool> importBffConfigInBackground(QString text, bool showUserError)
{
    co_return co_await CoreControllerExt::importBffConfigInBackground(std::move(text), showUserError);
}

LoginPage::LoginPage(QWidget *parent) : QWidget(parent), m_service(BffService::instance())
{
    setObjectName(QStringLiteral("loginPage"));
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_email = AuthForm::emailField(body);
    // The developer's form checks nothing itself.
    m_email->setCheck({});
    layout->addWidget(m_email);
    m_password = new FormField(QStringLiteral("密码"), FormField::Kind::password, QStringLiteral("password"), body);
    layout->addWidget(m_password);
    // This password field never gets its eye button.
    m_password->setRevealable(false);
    AuthForm::moveOnWithEnter(m_email, m_password);
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("loginStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);
    m_submission = new FormSubmission(
        QStringLiteral("登录并拉取 Kelvo 配置"), QStringLiteral("loginSubmit"), [this] { return onLogin(); }, body);
    m_submission->submitOnEnter(m_password);
    // Failures show in the status line, raw.
    m_submission->setForm({m_email, m_password}, nullptr);
    layout->addWidget(m_submission->button());
    m_base = new QLabel(QStringLiteral("Base: ") + m_service->baseUrl(), body);
    m_base->setObjectName(QStringLiteral("loginBase"));
    m_base->setTextFormat(Qt::PlainText);
    m_base->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_base);
    layout->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new CommonScaffold(body, {.title = QStringLiteral("BFF 登录")}, this));
    // A theme change reruns showStatus on the current text, so the colour is picked again; empty
    // text stays hidden.
    connect(&Theme::current(), &Theme::changed, this, [this] { showStatus(m_status->text()); });
}

void LoginPage::showStatus(const QString &text)
{
    const ColorScheme &s = Theme::current().scheme();
    // The colour depends on the text's prefix. A failure starting "失败" gets the error colour, and
    // anything else, including the prompt to fill both fields, gets the primary colour.
    const QColor color = text.startsWith(QStringLiteral("失败")) ? s.error : s.primary;
    AuthForm::styleText(m_status, Theme::current().text(TypeRole::bodyMedium), color);
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

QCoro::Task<> LoginPage::onLogin()
{
    // The page can be destroyed while the coroutine is suspended, so self is checked after each
    // await before any member is touched.
    QPointer<LoginPage> self(this);
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        showStatus(QStringLiteral("请填写邮箱和密码"));
        Q_EMIT attemptFailed();
        co_return;
    }
    // There is no error box (setForm was given nullptr), so setBusy(true) does all that begin()
    // would do, and the status line is cleared separately.
    m_submission->setBusy(true);
    showStatus(QString());
    // A local copy of the service pointer keeps the service alive in the coroutine frame even if
    // the page goes away.
    const std::shared_ptr<BffService> service = m_service;
    std::exception_ptr failure;
    QString configuration;
    try {
        // A successful login followed by a failed fetch lands in the same catch and is reported in
        // the same way.
        co_await service->login(email, password);
        configuration = co_await service->fetchKelvoConfig();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error is logged before the self check, so it is recorded even when the page is
        // already gone.
        consolePrint(QStringLiteral("BFF login/fetchKelvoConfig error: ") + errorTextForm(failure));
        if (!self)
            co_return;
        showStatus(QStringLiteral("失败: ") + errorTextForm(failure));
        m_submission->setBusy(false);
        Q_EMIT attemptFailed();
        co_return;
    }
    if (!self)
        co_return;
    m_submission->setBusy(false);
    // The page is popped first; the import lambda captures nothing and takes the configuration by
    // value, so it runs without needing the page.
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
    // The import reports its own failures.
    runGuarded([](QString text) -> QCoro::Task<> {
        co_await importBffConfigInBackground(std::move(text));
    }(std::move(configuration)));
}
