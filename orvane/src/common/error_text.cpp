/*
 * Rethrows the stored exception to read its what(); a null pointer or a non-standard exception
 * gives the fallback text.
 */
#include "common/error_text.h"

QString errorText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}
