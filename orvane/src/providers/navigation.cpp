/*
 * Builds the home shell's navigation list from a fixed table of pages, icons and placements; only
 * the logs entry depends on the caller's flag.
 */
#include "providers/navigation.h"

namespace Navigation {

QList<NavigationItem> getItems(bool openLogs)
{
    using Mode = NavigationItemMode;
    // Each entry starts from a default NavigationItem with only icon, label and placements set;
    // keep and description are adjusted afterwards where needed.
    const auto entry = [](PageLabel label, QString icon, QList<Mode> modes) {
        NavigationItem item;
        item.icon = std::move(icon);
        item.label = label;
        item.modes = std::move(modes);
        return item;
    };
    NavigationItem dashboard =
        entry(PageLabel::dashboard, QStringLiteral("space_dashboard"), {Mode::mobile, Mode::desktop});
    // The dashboard alone opts out of keeping its page while another shows.
    dashboard.keep = false;
    NavigationItem resources = entry(PageLabel::resources, QStringLiteral("storage"), {Mode::more});
    resources.description = QStringLiteral("resourcesDesc");
    // With openLogs off the logs entry stays in the list but gets an empty placement list, so no
    // placement shows it.
    NavigationItem logs = entry(PageLabel::logs, QStringLiteral("adb"),
                                openLogs ? QList<Mode>{Mode::desktop, Mode::more} : QList<Mode>{});
    logs.description = QStringLiteral("logsDesc");
    return {dashboard,
            entry(PageLabel::purchase, QStringLiteral("payment"), {Mode::mobile, Mode::desktop}),
            entry(PageLabel::profile, QStringLiteral("person"), {Mode::mobile, Mode::desktop}),
            entry(PageLabel::customerService, QStringLiteral("support_agent"), {Mode::desktop, Mode::mobile}),
            resources,
            logs};
}

} // namespace Navigation
