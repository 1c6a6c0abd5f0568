#include "core_process.h"

#include <utility>

namespace helper::hub {

// The platform files define Native, the destructor and the rest.
CoreProcess::CoreProcess(Native *native) : native_(native) {}

CoreProcess::CoreProcess(CoreProcess &&other) noexcept : native_(std::exchange(other.native_, nullptr)) {}

CoreProcess &CoreProcess::operator=(CoreProcess &&other) noexcept
{
    if (this != &other) {
        this->~CoreProcess();
        native_ = std::exchange(other.native_, nullptr);
    }
    return *this;
}

} // namespace helper::hub
