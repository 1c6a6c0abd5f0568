#pragma once

// The one list of message keys. Each entry names an accessor of AppLocalizations (the accessor is the key)
// and carries the English text that the accessor returns when the active catalogue has no entry for it.
// The catalogue tests walk the same lists, so a key added here is checked in every catalogue.
//
// Texts without an argument: X(key, english)
// clang-format off
#define ORVANE_L10N_TEXT_MESSAGES(X) \
    X(about, "About") \
    X(add, "Add") \
    X(addProfile, "Add Profile") \
    X(autoLaunch, "Auto launch") \
    X(back, "Back") \
    X(bypassDomain, "Bypass domain") \
    X(bypassDomainDesc, "Only takes effect when the system proxy is enabled") \
    X(cacheCorrupt, "The cache is corrupt. Do you want to clear it?") \
    X(cancel, "Cancel") \
    X(clearData, "Clear Data") \
    X(confirm, "Confirm") \
    X(confirmClearAllData, "Are you sure you want to clear all data?") \
    X(confirmForceCrashCore, "Are you sure you want to force crash the core?") \
    X(copyEnvVar, "Copying environment variables") \
    X(coreStoppedTip, "The core stopped working. Turn acceleration on again to restart it.") \
    X(crashTest, "Crash test") \
    X(create, "Create") \
    X(dashboard, "Dashboard") \
    X(delayTest, "Delay Test") \
    X(detectionTip, "Relying on third-party api is for reference only") \
    X(developerMode, "Developer mode") \
    X(developerModeEnableTip, "Developer mode is enabled.") \
    X(direct, "Direct") \
    X(diskFullTip, "The disk is full, so the changes were not saved; the previous file is kept. Free up some disk space and try again.") \
    X(doYouWantToPass, "Do you want to pass") \
    X(download, "Download") \
    X(edit, "Edit") \
    X(exit, "Exit") \
    X(exportLogs, "Export logs") \
    X(exportSuccess, "Export Success") \
    X(intranetIP, "Intranet IP") \
    X(justNow, "Just now") \
    X(logs, "Logs") \
    X(logsTest, "Logs test") \
    X(memoryInfo, "Memory info") \
    X(messageTest, "Message test") \
    X(messageTestTip, "This is a message.") \
    X(networkException, "Network exception, please check your connection and try again") \
    X(noData, "No data") \
    X(noNetwork, "No network") \
    X(notSelectedTip, "The current proxy group cannot be selected.") \
    X(options, "Options") \
    X(outboundMode, "Outbound mode") \
    X(profile, "Profile") \
    X(pruneCache, "Prune cache") \
    X(reset, "Reset") \
    X(resetPageChangesTip, "The current page has changes. Are you sure you want to reset?") \
    X(resources, "Resources") \
    X(search, "Search") \
    X(selectAll, "Select all") \
    X(settingsNotSavedTip, "The settings could not be saved. Check that the application's data folder can be written to.") \
    X(show, "Show") \
    X(stackMode, "Stack mode") \
    X(start, "Start") \
    X(stop, "Stop") \
    X(submit, "Submit") \
    X(sync, "Sync") \
    X(systemProxy, "System proxy") \
    X(systemProxyDesc, "Attach HTTP proxy to VpnService") \
    X(tip, "tip") \
    X(trafficUsage, "Traffic usage") \
    X(tun, "TUN") \
    X(tunDesc, "only effective in administrator mode") \
    X(unknownNetworkError, "Unknown network error") \
    X(upload, "Upload") \
    X(value, "Value") \
    X(vpnEnableDesc, "Auto routes all system traffic through VpnService")

// Texts with a label: X(key, english); "{label}" marks where the label goes.
#define ORVANE_L10N_LABEL_MESSAGES(X) \
    X(nullTip, "No {label} yet") \
    X(existsTip, "Current {label} already exists") \
    X(emptyTip, "{label} cannot be empty") \
    X(hotKeyTakenTip, "The hotkey {label} is already used by another application") \
    X(linkRefusedTip, "Only http and https links can be imported: {label}") \
    X(linkCharactersRefusedTip, "The link holds characters a web address cannot hold: {label}") \
    X(linkInvalidTip, "The link is not a valid web address: {label}") \
    X(linkTooLongTip, "The link is too long to import: {label} characters") \
    X(profileTooLargeTip, "The subscription is larger than {label}; the profile was not changed")

// Texts with a count: X(key, englishOne, englishOther); "{count}" marks where the count's digits go.
#define ORVANE_L10N_COUNT_MESSAGES(X) \
    X(minutesAgo, "1 minute ago", "{count} minutes ago") \
    X(hoursAgo, "1 hour ago", "{count} hours ago") \
    X(daysAgo, "1 day ago", "{count} days ago") \
    X(monthsAgo, "1 month ago", "{count} months ago") \
    X(yearsAgo, "1 year ago", "{count} years ago")

// Keys without an accessor: the home shell's page labels and the outbound-mode names that are looked up by
// their own name (AppLocalizations::lookupByName). Only the Simplified Chinese catalogue carries `purchase`.
#define ORVANE_L10N_NAME_ONLY_KEYS(X) \
    X(purchase) \
    X(customerService) \
    X(rule) \
    X(global)
// clang-format on
