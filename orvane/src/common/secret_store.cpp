#include "common/secret_store.h"

namespace {

// Stands in until a store is installed: every operation fails as an unusable store does, which every caller of
// the store already handles.
class AbsentSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        fail();
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override
    {
        fail();
        co_return;
    }
    QCoro::Task<> remove(QString) override
    {
        fail();
        co_return;
    }

private:
    static void fail()
    {
        throw SecretStoreUnavailable("no secret store is installed");
    }
};

std::shared_ptr<SecretStore> &installed()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}

} // namespace

std::shared_ptr<SecretStore> secretStore()
{
    static const std::shared_ptr<SecretStore> absent = std::make_shared<AbsentSecretStore>();
    const auto &store = installed();
    return store ? store : absent;
}

void installSecretStore(std::shared_ptr<SecretStore> store)
{
    installed() = std::move(store);
}
