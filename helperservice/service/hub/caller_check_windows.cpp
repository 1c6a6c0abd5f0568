#include "caller_check.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>

#include <cstring>

namespace helper::hub
{

namespace
{

DWORD networkOrder(const std::array<std::uint8_t, 4> &address)
{
    DWORD raw = 0;
    std::memcpy(&raw, address.data(), sizeof raw);
    return raw;
}

std::filesystem::path processExecutable(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return {};
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    const BOOL found = QueryFullProcessImageNameW(process, 0, path.data(), &length);
    CloseHandle(process);
    if (!found)
        return {};
    path.resize(length);
    return path;
}

} // namespace

std::vector<std::filesystem::path> executablesHoldingConnection(const TcpConnection &connection)
{
    std::vector<char> buffer;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    while (result == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (result != NO_ERROR)
        return {};
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    std::vector<std::filesystem::path> executables;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &row = table->table[i];
        const bool clientEnd = row.dwLocalAddr == networkOrder(connection.peerAddress) &&
                               row.dwLocalPort == htons(connection.peerPort) &&
                               row.dwRemoteAddr == networkOrder(connection.localAddress) &&
                               row.dwRemotePort == htons(connection.localPort);
        // Process id 0 means the system could not name the owner: it proves nothing.
        if (clientEnd && row.dwOwningPid != 0) {
            if (std::filesystem::path executable = processExecutable(row.dwOwningPid); !executable.empty())
                executables.push_back(std::move(executable));
        }
    }
    return executables;
}

} // namespace helper::hub
