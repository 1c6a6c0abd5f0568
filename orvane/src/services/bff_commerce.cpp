// The commerce endpoints of BffService: plans, orders, payment addresses and coupons. Amounts are in fen.

#include "services/bff_answer_rules.h"
#include "services/bff_service.h"

namespace {

// Reads the payment address from the body's "data" field. Only non-empty text counts, so a
// missing, non-text or empty "data" ends in BffError. createOrder and checkoutOrder call it only
// after their status checks.
QString paymentUrlOf(const BffAnswer &answer)
{
    const Json &body = answer.data;
    if (bffrules::hasValue(body, "data") && body.at("data").is_string()) {
        QString url = body.at("data").get<QString>();
        if (!url.isEmpty()) {
            return url;
        }
    }
    throw BffError(QStringLiteral("No payment URL in response"));
}

} // namespace

// Unlike the order and coupon calls, this one does not await requireToken first. The status is
// checked before the body is handed to BffPlansResponse::fromJson.
QCoro::Task<BffPlansResponse> BffService::fetchPlans() const
{
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/plan/fetch_v2");
    const BffAnswer answer = co_await client.get(path);
    bffrules::expectStatusFirst(answer, client.urlFor(path));
    co_return BffPlansResponse::fromJson(answer.data);
}

QCoro::Task<QList<BffOrder>> BffService::fetchOrders() const
{
    co_await bffrules::requireToken(bffrules::notSignedInText());
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/order/fetch");
    const BffAnswer answer = co_await client.get(path);
    bffrules::requireObjectOrEmpty(answer);
    bffrules::checkBodyFirst(answer, client.urlFor(path));
    QList<BffOrder> orders;
    // An empty body gives an empty list and returns before failOnError, so it never counts as an
    // error.
    if (answer.isEmpty()) {
        co_return orders;
    }
    bffrules::failOnError(answer);
    // A missing or non-array "orders" also gives an empty list, and array elements that are not
    // objects are skipped. A body of the wrong shape therefore shortens the list instead of
    // throwing.
    const auto found = answer.data.find("orders");
    if (found == answer.data.end() || !found->is_array()) {
        co_return orders;
    }
    for (const Json &element : *found) {
        if (element.is_object()) {
            orders.append(BffOrder::fromJson(element));
        }
    }
    co_return orders;
}

QCoro::Task<QString> BffService::createOrder(QString paymentMethod, QString period, QString planId,
                                             std::optional<QString> couponCode) const
{
    co_await bffrules::requireToken(bffrules::notSignedInText());
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/order/save");
    Json body{{"plan_id", planId}, {"period", period}, {"method", paymentMethod}};
    // The coupon code is sent trimmed, and only when text is left after trimming. For example, "
    // SAVE10 " is sent as "SAVE10", while "   " sends no "coupon_code" at all.
    if (couponCode && !couponCode->trimmed().isEmpty()) {
        body["coupon_code"] = couponCode->trimmed();
    }
    const BffAnswer answer = co_await client.post(path, body);
    bffrules::expectBodyFirst(answer, client.urlFor(path));

    const Json &data = answer.data;
    // Only a JSON true counts here; the string "true" leaves orderCreated false.
    const bool orderCreated = data.contains("order_created") && data.at("order_created") == Json(true);
    // Absent means hasValue finds nothing under "data", or "data" is empty text. A non-text "data"
    // is not absent here, so it falls through to paymentUrlOf, which rejects it.
    const bool withoutUrl = !bffrules::hasValue(data, "data") ||
                            (data.at("data").is_string() && data.at("data").get_ref<const std::string &>().empty());
    if (orderCreated && withoutUrl) {
        // The backend's own message is used when it is text; otherwise a fixed Chinese notice is
        // shown.
        const QString message = data.contains("message") && data.at("message").is_string()
                                    ? data.at("message").get<QString>()
                                    : QStringLiteral("订单已创建，请前往购买记录继续支付");
        // When a trade number is present, bffTextForm turns it into text whatever its JSON type;
        // otherwise the exception carries none.
        const std::optional<QString> tradeNo = bffrules::hasValue(data, "trade_no")
                                                   ? std::optional<QString>(bffTextForm(data.at("trade_no")))
                                                   : std::nullopt;
        // This case is thrown rather than returned, so callers can tell it apart from a payment
        // URL by the exception's type.
        throw OrderCreatedNoUrlException(message, tradeNo);
    }
    co_return paymentUrlOf(answer);
}

// Pays an existing order by its trade number with the chosen method. The answer goes through the
// same status check and payment-URL rule as createOrder.
QCoro::Task<QString> BffService::checkoutOrder(QString paymentMethod, QString tradeNo) const
{
    co_await bffrules::requireToken(bffrules::notSignedInText());
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/order/checkout");
    const Json body{{"trade_no", tradeNo}, {"method", paymentMethod}};
    const BffAnswer answer = co_await client.post(path, body);
    bffrules::expectBodyFirst(answer, client.urlFor(path));
    co_return paymentUrlOf(answer);
}

// Uses the same tolerant checks as fetchOrders, so an empty body counts as success. No field of
// the answer is read.
QCoro::Task<> BffService::cancelOrder(QString tradeNo) const
{
    co_await bffrules::requireToken(bffrules::notSignedInText());
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/order/cancel");
    const Json body{{"trade_no", tradeNo}};
    const BffAnswer answer = co_await client.post(path, body);
    bffrules::requireObjectOrEmpty(answer);
    bffrules::checkBodyFirst(answer, client.urlFor(path));
    bffrules::failOnError(answer);
}

QCoro::Task<BffCoupon> BffService::checkCoupon(QString code, QString planId) const
{
    co_await bffrules::requireToken(bffrules::notSignedInText());
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/coupon/check");
    const Json body{{"code", code}, {"plan_id", planId}};
    const BffAnswer answer = co_await client.post(path, body);
    bffrules::expectBodyFirst(answer, client.urlFor(path));
    // A missing or non-object "coupon" is a format error with a fixed Chinese message; it is not
    // an empty coupon.
    const auto coupon = answer.data.find("coupon");
    if (coupon == answer.data.end() || !coupon->is_object()) {
        throw BffError(QStringLiteral("优惠券返回格式错误"));
    }
    co_return BffCoupon::fromJson(*coupon);
}
