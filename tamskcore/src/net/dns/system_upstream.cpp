#include "net/dns/dns_upstream.h"

#include "net/io/host_resolver.h"

namespace tamsk::net {

namespace {

// The operating system's resolver (through the shared system lookups, which cache and coalesce). It reports
// no TTLs: its answers are given the system lookups' own lifetime.
class SystemUpstream final : public DnsUpstream
{
public:
    using DnsUpstream::DnsUpstream;

protected:
    awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) override
    {
        dns::Answer answer;
        if (type != dns::typeA && type != dns::typeAaaa)
            co_return answer; // the system's lookups know addresses only
        try {
            auto lookup = transport_.system->resolveSystem(name);
            const auto addresses = co_await std::move(lookup);
            for (const auto &address : addresses)
                if (address.is_v4() == (type == dns::typeA))
                    answer.records.push_back({address, systemTtl});
        } catch (const system_error &e) {
            if (e.code() != asio::error::host_not_found)
                throw;
            answer.rcode = dns::Rcode::nameError;
        }
        co_return answer;
    }

private:
    static constexpr std::uint32_t systemTtl = 60;
};

} // namespace

std::shared_ptr<DnsUpstream> makeSystemUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    return std::make_shared<SystemUpstream>(address, std::move(transport));
}

} // namespace tamsk::net
