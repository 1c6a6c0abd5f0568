/*
 * Shows the signed-in account on a page of four stacked bodies together with a password-change
 * form. load() fetches the account with a timeout and picks a body, and the retry button runs it
 * again. changePassword() checks the form locally, sends the change, clears the fields and may end
 * the session. Both coroutines run through runGuarded and signal their end with loadEnded or
 * passwordChangeEnded. The m_saving flag keeps out a second save, and a QPointer to the view stops
 * UI updates once the page is destroyed mid-request.
 */
#include "screens/account/profile_view.h"

#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/about/about_view.h"
#include "screens/auth/backend_call.h"
#include "screens/auth/bff_auth.h"
#include "screens/auth/form_field.h"
#include "screens/common/themed_label.h"
#include "services/bff_service.h"
#include "services/user_facing_error.h"
#include "widgets/busy_button.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/empty_states.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Shown after a successful change and also handed to the unauthorized-session handler.
const QString passwordChanged = QStringLiteral("密码修改成功，请重新登录");

constexpr char16_t supportAgentIcon = 0xF0E2;

ThemedLabel *mutedLabel(const QString &text, TypeRole role, QWidget *parent)
{
    auto *label = new ThemedLabel(
        text, role, [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }, parent);
    label->setWordWrap(true);
    return label;
}

ThemedLabel *plainLabel(const QString &text, TypeRole role, QWidget *parent)
{
    return new ThemedLabel(
        text, role, [](const ColorScheme &scheme) { return scheme.onSurface; }, parent);
}

// Equal stretches above and below centre the content vertically.
QWidget *centred(QWidget *content)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

} // namespace

ProfileView::ProfileView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_service(BffService::instance())
{
    setObjectName(QStringLiteral("profileView"));
    m_stack = new QStackedWidget;
    // Stack indices follow the order of these additions, and body()/showBody() cast them directly
    // to and from Body, so Body's values must keep the same order.
    m_stack->addWidget(centred(new CommonCircleLoading));
    m_stack->addWidget(buildError());
    auto *empty = mutedLabel(QStringLiteral("暂无数据"), TypeRole::bodyMedium, nullptr);
    empty->setObjectName(QStringLiteral("profileEmpty"));
    m_stack->addWidget(centred(empty));
    m_stack->addWidget(buildAccount());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommonScaffold(m_stack, {.title = QStringLiteral("个人中心")}, this));
    m_snackBar = new SnackBar(this);
    // From the event loop, so that the one who builds the page can set it up first.
    QMetaObject::invokeMethod(
        this, [this] { runGuarded(load()); }, Qt::QueuedConnection);
}

void ProfileView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Not when the whole window goes (minimised, to the tray): only a page that is left is emptied.
    if (!isVisibleTo(window())) {
        // Clears all three password fields so typed passwords do not remain after the page is
        // left.
        for (FormField *field : {m_current, m_new, m_confirmation})
            field->clear();
    }
}

// load() reads the value on each call, so a change only affects later loads.
void ProfileView::setLoadTimeout(std::chrono::milliseconds timeout)
{
    m_loadTimeout = timeout;
}

ProfileView::Body ProfileView::body() const
{
    return Body(m_stack->currentIndex());
}

void ProfileView::showBody(Body body)
{
    m_stack->setCurrentIndex(int(body));
}

QWidget *ProfileView::buildError()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    m_errorText = plainLabel(QString(), TypeRole::bodyMedium, box);
    m_errorText->setObjectName(QStringLiteral("profileLoadError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    column->addWidget(m_errorText);
    auto *retry = new CommonButton(QStringLiteral("重试"), CommonButton::Kind::filled, box);
    retry->setObjectName(QStringLiteral("profileRetry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { runGuarded(load()); });
    column->addSpacing(12);
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch(1);
    return box;
}

// The tile is wrapped in a CommonCard that takes the tap; the subtitle line is left out when it is
// empty.
QWidget *ProfileView::buildEntry(char16_t icon, const QString &title, const QString &subtitle, const QString &name,
                                 std::function<void()> onTap)
{
    auto *tile = new QWidget;
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    auto *glyph = plainLabel(QString(QChar(icon)), TypeRole::bodyMedium, tile);
    glyph->setIconFont(24);
    row->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title, TypeRole::bodyLarge, tile));
    if (!subtitle.isEmpty())
        texts->addWidget(mutedLabel(subtitle, TypeRole::bodyMedium, tile));
    row->addLayout(texts, 1);
    auto *chevron = plainLabel(QString(QChar(Icons::chevronRight)), TypeRole::bodyMedium, tile);
    chevron->setIconFont(24);
    row->addWidget(chevron);
    auto *card = new CommonCard(tile, {});
    card->setObjectName(name);
    // Read as one button: its title names it, its subtitle describes it.
    card->setAccessibleName(title);
    card->setAccessibleDescription(subtitle);
    card->setOnPressed(std::move(onTap));
    return card;
}

QWidget *ProfileView::buildPasswordCard()
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *title = plainLabel(QStringLiteral("修改密码"), TypeRole::titleMedium, form);
    title->setWeight(QFont::Bold);
    column->addWidget(title);
    // Each field is appended to the column in call order, so current, new and confirmation appear
    // top to bottom.
    const auto field = [form, column](const QString &label, const QString &hint, const QString &name) {
        auto *input = new FormField(label, FormField::Kind::password, name, form);
        input->setHint(hint);
        column->addWidget(input);
        return input;
    };
    m_current =
        field(QStringLiteral("当前密码"), QStringLiteral("请输入当前登录密码"), QStringLiteral("currentPassword"));
    m_new = field(QStringLiteral("新密码"), QStringLiteral("建议包含字母与数字"), QStringLiteral("newPassword"));
    m_confirmation =
        field(QStringLiteral("确认新密码"), QStringLiteral("请再次输入新密码"), QStringLiteral("confirmPassword"));
    m_save = new BusyButton(QStringLiteral("保存修改"), CommonButton::Kind::filled, form);
    m_save->setObjectName(QStringLiteral("savePassword"));
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // m_saving blocks a click that arrives while a save runs, on top of the disabled button.
        if (!m_saving)
            runGuarded(changePassword());
    });
    column->addSpacing(4);
    column->addWidget(m_save);
    return new CommonCard(form, {});
}

QWidget *ProfileView::buildAccount()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);
    m_email = plainLabel(QString(), TypeRole::headlineSmall, content);
    m_email->setWeight(QFont::Bold);
    m_email->setObjectName(QStringLiteral("profileEmail"));
    // An address is one run with no place to break it: a long one is cut rather than widening the page.
    m_email->setElided(true);
    column->addWidget(m_email);
    column->addWidget(
        mutedLabel(QStringLiteral("我们充分尊重您的隐私，不强制要求邮箱验证。但请务必妥善保管，它是您登录的唯一凭证。"),
                   TypeRole::bodySmall, content));
    column->addWidget(buildEntry(supportAgentIcon, QStringLiteral("在线客服"), QStringLiteral("遇到问题可联系人工客服"),
                                 QStringLiteral("customerServiceEntry"),
                                 [this] { m_container.notifier(customerServiceVisibleProvider).setState(true); }));
    column->addWidget(buildPasswordCard());
    column->addWidget(buildEntry(Icons::info, QStringLiteral("关于"), QString(), QStringLiteral("aboutEntry"), [this] {
        if (Navigator *navigator = Navigator::of(this))
            QCoro::connect(navigator->push(new AboutView(m_container)), this, [](QVariant) {});
    }));
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("profileAccount"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void ProfileView::showAccount(std::optional<BffMeResponse> account)
{
    m_account = std::move(account);
    // An empty answer shows the empty body and leaves the email label as it was.
    if (!m_account) {
        showBody(Body::empty);
        return;
    }
    m_email->setText(m_account->email.isEmpty() ? QStringLiteral("未登录") : m_account->email);
    showBody(Body::account);
}

void ProfileView::showLoadError(std::exception_ptr error)
{
    m_errorText->setText(QStringLiteral("加载失败: ") + userFacingErrorMessage(error));
    showBody(Body::error);
}

// Ends without loadEnded when the call gives no outcome; otherwise an answer shows the account and
// a failure shows the error body with its retry.
QCoro::Task<> ProfileView::load()
{
    showBody(Body::loading);
    // A refused session goes to the sign-in side, which replaces this page when it ends the session; when it keeps
    // the session the page would otherwise wait for nothing.
    std::optional<BackendOutcome<BffMeResponse>> account =
        co_await callBackendFor(this, fetchMeWithin(m_service, m_loadTimeout));
    if (!account)
        co_return;
    if (account->answer)
        showAccount(std::move(*account->answer));
    else
        showLoadError(account->error);
    Q_EMIT loadEnded();
}

// Checks run in a fixed order and only the first failure is reported: missing current password,
// missing new fields, too short, then a mismatch.
std::optional<QString> ProfileView::passwordFormRefusal(const QString &current, const QString &next,
                                                        const QString &confirmation)
{
    if (current.isEmpty())
        return QStringLiteral("请输入当前密码");
    if (next.isEmpty() || confirmation.isEmpty())
        return QStringLiteral("请填写新密码与确认密码");
    if (next.size() < minPasswordLength)
        return QStringLiteral("新密码长度需至少8位");
    if (next != confirmation)
        return QStringLiteral("两次输入的密码不一致");
    return std::nullopt;
}

void ProfileView::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setBusy(saving);
    m_save->setEnabled(!saving);
}

QCoro::Task<> ProfileView::changePassword()
{
    // The view may be destroyed while a request is pending; self then turns null and guards each
    // access after a suspension.
    QPointer<ProfileView> self(this);
    const QString current = m_current->text();
    // The new and confirmed passwords are trimmed, while the current one is used as typed.
    const QString next = m_new->text().trimmed();
    const QString confirmation = m_confirmation->text().trimmed();
    if (const std::optional<QString> refusal = passwordFormRefusal(current, next, confirmation)) {
        m_snackBar->showMessage(*refusal);
        co_return;
    }
    setSaving(true);
    // A local copy of the shared pointer keeps the service alive for the whole coroutine, even if
    // the view goes away.
    const std::shared_ptr<BffService> service = m_service;
    std::exception_ptr failure;
    try {
        co_await service->updatePassword(next, current, confirmation);
        if (self) {
            for (FormField *field : {m_current, m_new, m_confirmation})
                field->clear();
            m_snackBar->showMessage(passwordChanged);
            // Signs out only when the backend no longer accepts the session.
            co_await handleBffUnauthorizedSession(passwordChanged);
        }
    } catch (...) {
        // A failure of the update or of the unauthorized-session handling lands here; the fields
        // are cleared only after the update succeeded.
        failure = std::current_exception();
    }
    // After destruction nothing is touched, not even the busy state.
    if (!self)
        co_return;
    // Errors go to the global notifier rather than to the page's snack bar.
    if (failure)
        globalState().showErrorNotifier(failure);
    setSaving(false);
    Q_EMIT passwordChangeEnded();
}
