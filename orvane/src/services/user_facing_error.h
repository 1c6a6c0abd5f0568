#pragma once

#include "common/process_start_failure.h"

#include <QString>

#include <exception>

// One short Simplified Chinese text for any error, fit to show to the user; never empty. Texts it does not
// recognise as user-safe (English, developer jargon, longer than 120 characters) become the generic text.
QString userFacingErrorMessage(const std::exception_ptr &error);
QString userFacingErrorMessage(const std::exception &error);
// An error that is only a text.
QString userFacingErrorMessage(const QString &errorText);

// True when the text is empty or holds one of the markers of developer jargon (compared in lower case).
bool hasDevJargon(const QString &text);

namespace UserFacingTexts {
inline const QString sessionExpired = QStringLiteral("登录已失效，请重新登录");
inline const QString serverBusy = QStringLiteral("服务器繁忙，请稍后重试");
inline const QString network = QStringLiteral("请检查网络设置或稍后重试");
inline const QString generic = QStringLiteral("操作失败，请稍后重试");
// The protected store refused the account's secrets: the sign-in holds for this run only.
inline const QString signInNotRemembered = QStringLiteral("系统凭据存储不可用，本次登录不会保存在这台电脑上");
// Beside "保存密码" while the protected store cannot be used.
inline const QString passwordCannotBeKept = QStringLiteral("系统凭据存储不可用，密码无法保存在这台电脑上");
inline const QString coreCannotStart =
    QStringLiteral("无法启动核心程序（TamskCore.exe），请确认文件存在且未被杀毒软件拦截");
inline const QString coreLibraryMissing =
    QStringLiteral("当前设备架构缺少核心库（libkelvo.so），请改用 arm64 真机/模拟器或补齐对应 ABI 核心文件");
inline const QString coreNotResponding = QStringLiteral("核心未响应，请确认核心程序已正确安装或重启应用");
inline const QString coreConfigNotLoaded = QStringLiteral("核心配置加载失败，请检查订阅配置后重试");
} // namespace UserFacingTexts
