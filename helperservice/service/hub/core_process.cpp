#include "core_process.h"

#include <utility>

namespace helper::hub {

// The platform files define Native, the destructor and the rest.
CoreProcess::CoreProcess(Native *native) : native(native) {}

CoreProcess::CoreProcess(CoreProcess &&other) noexcept : native(std::exchange(other.native, nullptr)) {}

CoreProcess &CoreProcess::operator=(CoreProcess &&other) noexcept
{
    if (this != &other) {
        this->~CoreProcess();
        native = std::exchange(other.native, nullptr);
    }
    return *this;
}

} // namespace helper::hub
