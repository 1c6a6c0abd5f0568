/*
 * Runs the hub as a Windows service. runDispatcher parks the settings in pendingSettings and hands
 * control to the service manager, whose thread calls serviceMain. runService builds the hub,
 * registers the control handler, reports running, then binds and runs the hub. A STOP control ends
 * the whole process at once.
 */
#include "windows_service.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace helper::windows_service {

namespace {

// This is not const because the service table entry takes a non-const wide string.
wchar_t serviceName[] = L"TamskHelperService";

// Handed from main to the service thread; written once before the dispatcher starts.
std::optional<hub::HubSettings> pendingSettings;

std::string describeError(DWORD code)
{
    char *message = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    // FormatMessage allocates the text with LocalAlloc, hence LocalFree. System messages end in a
    // line break, which is trimmed below so the code follows on the same line, e.g. "Access is
    // denied. (os error 5)".
    std::string text = length > 0 ? std::string(message, length) : std::string("Unknown error");
    if (message != nullptr)
        LocalFree(message);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

DWORD WINAPI serviceControlHandler(DWORD control, DWORD, LPVOID, LPVOID)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        // At once: no stop-pending or stopped status, connections dropped, the core left running.
        ExitProcess(0);
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void runService()
{
    // This is built before the settings are moved into the hub.
    const std::string listenAddress =
        pendingSettings->address + ":" + std::to_string(static_cast<unsigned>(pendingSettings->port));
    std::unique_ptr<hub::Hub> hub;
    try {
        hub = std::make_unique<hub::Hub>(std::move(*pendingSettings));
    } catch (...) {
        return; // no runtime: the service stalls without reporting
    }
    const SERVICE_STATUS_HANDLE statusHandle =
        RegisterServiceCtrlHandlerExW(serviceName, serviceControlHandler, nullptr);
    if (statusHandle == nullptr)
        return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_RUNNING;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    if (!SetServiceStatus(statusHandle, &status))
        return;
    // Reported running before the listener is bound: a client may briefly find the port closed.
    if (const std::string error = hub->listen(); !error.empty()) {
        std::fprintf(stderr, "error binding to %s: %s\n", listenAddress.c_str(), error.c_str());
        std::fflush(stderr);
        std::abort();
    }
    hub->run();
}

void WINAPI serviceMain(DWORD, LPWSTR *)
{
    runService(); // the start arguments change nothing
}

} // namespace

std::filesystem::path ownExecutable()
{
    // 32768 wide characters is the longest extended-length path; the string is cut to the length
    // the call reports.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

int runDispatcher(hub::HubSettings settings)
{
    pendingSettings = std::move(settings);
    SERVICE_TABLE_ENTRYW table[] = {{serviceName, serviceMain}, {nullptr, nullptr}};
    // The call blocks while the service runs. It fails, for example, when the program is started
    // from a console instead of by the service manager.
    if (!StartServiceCtrlDispatcherW(table)) {
        std::fprintf(stderr, "Error: %s\n", describeError(GetLastError()).c_str());
        return 1;
    }
    return 0;
}

} // namespace helper::windows_service
