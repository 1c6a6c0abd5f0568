/*
 * Turns a cell's captured error into text: a standard exception's message, a thrown QString
 * unchanged, otherwise a fixed fallback.
 */
#include "providers/async_value.h"

#include <stdexcept>

QString describeCellError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
