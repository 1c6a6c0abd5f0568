#pragma once

// Marks an error as the platform's failure to start an executable (missing, not executable, refused), whatever
// the platform's wording of it. The user-facing error text recognises it by type.
class ProcessStartFailure
{
public:
    virtual ~ProcessStartFailure() = default;
};

// The text form's prefix of such an error, so that its text alone is recognised as well.
inline constexpr char kProcessStartFailureTypeName[] = "ProcessStartException";
