#pragma once

#include "services/bff_chatwoot_config.h"
#include "services/bff_coupon.h"
#include "services/bff_http_client.h"
#include "services/bff_login_result.h"
#include "services/bff_me_response.h"
#include "services/bff_order.h"
#include "services/bff_plan.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// The process-wide client of the service's backend API (paths under "/v3/").
//
// Failures reach callers as exceptions: BffError (a plain error: fixed texts, the server's error text, or the
// status marker "BFF_REQUEST_FAIL|<status>|<url>"), BffHttpFailure (no answer, or a status of 500 or more),
// OrderCreatedNoUrlException, BffTimeoutError, or a failure of the account stores. Test them with
// isBffUnauthorizedError (bff_status.h) and turn them into user texts with userFacingErrorMessage.
//
// Every request waits for the base-address resolution and carries the stored token when there is one.
// Status-first endpoints (fetchMe, fetchKelvoConfig, fetchPlans) give the status marker for any status of 400 or
// more; the others give the server's "error" text when the answer body has one, which is then never taken for an
// unauthorized failure.
class BffService
{
public:
    // The one instance: created on first use for the resolved base address (the default one while none is
    // resolved), and replaced by getClient only when the resolved address changes. Screens keep the instance
    // they took; every instance shares the one token cache.
    static std::shared_ptr<BffService> instance();

    // A new HTTP client bound to the current base address, after waiting for its resolution.
    static QCoro::Task<BffHttpClient> getClient();

    static QCoro::Task<> ensureBaseUrlResolved(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    static void resetBaseUrlCache();
    // Drops the instance and its base address (part of resetBaseUrlCache).
    static void forgetInstance();

    // The account snapshot of the last successful fetchMe; cleared by clearToken.
    static const std::optional<BffMeResponse> &cachedMe();

    const QString &baseUrl() const
    {
        return m_baseUrl;
    }

    // Stored sign-in.
    QCoro::Task<std::optional<QString>> getToken() const;
    QCoro::Task<> saveToken(QString token, std::optional<QString> expiresAt) const;
    // Forgets the token, its expiry and the account snapshot.
    QCoro::Task<> clearToken() const;
    QCoro::Task<bool> isLoggedIn() const;

    // Remembered sign-in form values.
    std::optional<QString> getSavedEmail() const;
    bool getSavePasswordOption() const;
    QCoro::Task<std::optional<QString>> getSavedPassword() const;
    QCoro::Task<> setSavedCredentials(QString email, QString password, bool savePassword) const;

    // Account and session.
    QCoro::Task<BffMeResponse> fetchMe() const;
    QCoro::Task<BffLoginResult> login(QString email, QString password) const;
    QCoro::Task<> registerAccount(QString email, QString password) const;
    QCoro::Task<> sendEmailCode(QString email) const;
    QCoro::Task<> resetPassword(QString email, QString emailCode, QString newPassword) const;
    QCoro::Task<> updatePassword(QString newPassword, QString currentPassword, QString repeatedNewPassword) const;
    // The account's core configuration (YAML), or the "content" text of a JSON-wrapped answer.
    QCoro::Task<QString> fetchKelvoConfig() const;
    QCoro::Task<BffChatwootConfig> fetchChatwootConfig() const;

    // Commerce.
    QCoro::Task<BffPlansResponse> fetchPlans() const;
    QCoro::Task<QList<BffOrder>> fetchOrders() const;
    // The payment address of a new order; OrderCreatedNoUrlException when the order was created without one.
    QCoro::Task<QString> createOrder(QString paymentMethod, QString period, QString planId,
                                     std::optional<QString> couponCode = std::nullopt) const;
    QCoro::Task<QString> checkoutOrder(QString paymentMethod, QString tradeNo) const;
    QCoro::Task<> cancelOrder(QString tradeNo) const;
    QCoro::Task<BffCoupon> checkCoupon(QString code, QString planId) const;

    explicit BffService(QString baseUrl);

private:
    QString m_baseUrl;
};
