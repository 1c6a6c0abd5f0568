#include "common/json_decode.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <string_view>

namespace {

// The worker's outcome: an exception thrown on a worker reaches QFuture only wrapped, so it travels as a value
// and is rethrown unchanged on the awaiting thread.
struct DecodeOutcome
{
    nlohmann::ordered_json value;
    std::exception_ptr error;
};

DecodeOutcome decodeOnWorker(const std::string &utf8)
{
    try {
        return {nlohmann::ordered_json::parse(utf8), nullptr};
    } catch (...) {
        return {nullptr, std::current_exception()};
    }
}

// The length the text has as UTF-16, as the threshold is counted: every UTF-8 lead byte is one unit, a four-byte
// sequence two.
qsizetype utf16Length(std::string_view utf8)
{
    qsizetype units = 0;
    for (const unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

QCoro::Task<nlohmann::ordered_json> decode(std::string utf8, qsizetype length)
{
    if (length < kBackgroundJsonDecodeLength) {
        co_return nlohmann::ordered_json::parse(utf8);
    }
    DecodeOutcome outcome = co_await QtConcurrent::run(decodeOnWorker, std::move(utf8));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(outcome.value);
}

} // namespace

QCoro::Task<nlohmann::ordered_json> commonToJSON(QString text)
{
    const qsizetype length = text.size();
    return decode(text.toStdString(), length);
}

QCoro::Task<nlohmann::ordered_json> commonToJSON(std::string utf8)
{
    const qsizetype length = utf16Length(utf8);
    return decode(std::move(utf8), length);
}
