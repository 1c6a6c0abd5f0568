/*
 * Hands the text to the global notifier, with no second argument, for 4 seconds.
 */
#include "views/page_notice.h"

#include "app/global_state.h"

void showPageNotice(const QString &text)
{
    globalState().showNotifier(text, std::nullopt, std::chrono::seconds(4));
}
