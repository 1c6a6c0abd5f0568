#include "caller_check.h"

#include "file_identity.h"

#include <algorithm>

namespace helper::hub
{

CallerCheck requireCallerExecutable(std::filesystem::path expected)
{
    return [expected = std::move(expected)](const TcpConnection &connection) {
        const std::vector<std::filesystem::path> holders = executablesHoldingConnection(connection);
        return !holders.empty() && std::all_of(holders.begin(), holders.end(), [&](const auto &executable) {
            return isSameFile(executable, expected);
        });
    };
}

} // namespace helper::hub
