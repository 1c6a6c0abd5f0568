/*
 * The Windows side of the caller check. Accounts are SIDs as text, and only TCP connections can be
 * named. connectionOwner finds the connection's client end in the system's IPv4 TCP table with
 * owner pids. The row's local end must be the connection's peer and its remote end the service's
 * local end. processUser then opens that process and its token, and tokenUser turns the token's
 * user SID into UTF-8 text. Every user with a non-empty SID may use the core.
 */
#include "caller_check.h"

#include "wide_text.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>

#include <cstring>
#include <vector>

namespace helper::hub {

namespace {

// The four bytes are copied as they lie, so the DWORD keeps network byte order, as the table's
// addresses do.
DWORD networkOrder(const std::array<std::uint8_t, 4> &address)
{
    DWORD raw = 0;
    std::memcpy(&raw, address.data(), sizeof raw);
    return raw;
}

// The SID of the user whose access token the process runs with.
std::optional<std::string> tokenUser(HANDLE token)
{
    DWORD size = 0;
    // This call only reports the size needed. It is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    std::optional<std::string> user;
    // A size of 0 means the size query itself failed, so no user is named.
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t *text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
            user = toUtf8(text);
            // The string from ConvertSidToStringSidW is allocated by the system and must be freed
            // with LocalFree.
            LocalFree(text);
        }
    }
    return user;
}

std::optional<std::string> processUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    std::optional<std::string> user = tokenUser(token);
    CloseHandle(token);
    return user;
}

std::optional<std::string> processUser(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return std::nullopt;
    std::optional<std::string> user = processUser(process);
    CloseHandle(process);
    return user;
}

} // namespace

std::optional<std::string> connectionOwner(const ClientConnection &client)
{
    if (!client.tcp)
        return std::nullopt;
    const TcpConnection &connection = *client.tcp;
    std::vector<char> buffer;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The first pass has no buffer and only learns the size. The table can grow between calls, so
    // this repeats until a call fits.
    while (result == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (result != NO_ERROR)
        return std::nullopt;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    std::optional<std::string> owner;
    int matches = 0;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &row = table->table[i];
        // The table keeps ports in network order, so the connection's ports are converted with
        // htons before comparing.
        const bool clientEnd = row.dwLocalAddr == networkOrder(connection.peerAddress) &&
                               row.dwLocalPort == htons(connection.peerPort) &&
                               row.dwRemoteAddr == networkOrder(connection.localAddress) &&
                               row.dwRemotePort == htons(connection.localPort);
        if (clientEnd) {
            ++matches;
            // Process id 0 means the system could not name the owner: it proves nothing.
            if (row.dwOwningPid != 0)
                owner = processUser(row.dwOwningPid);
        }
    }
    // Exactly one matching row is required. Zero or several rows give nothing, as does a single
    // row whose owner pid was 0, since `owner` stays empty then.
    return matches == 1 ? owner : std::nullopt;
}

std::optional<std::string> currentProcessUser()
{
    return processUser(GetCurrentProcess());
}

// The group is not used here: any user with a non-empty SID passes.
bool userMayUseTheCore(const std::string &user, const std::string &)
{
    return !user.empty();
}

bool isSuperuser(const std::string &user)
{
    return user == "S-1-5-18";
}

} // namespace helper::hub
