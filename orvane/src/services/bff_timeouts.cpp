/*
 * One mutable process-wide instance, so a test's changes reach every reader.
 */
#include "services/bff_timeouts.h"

BffTimeouts &bffTimeouts()
{
    static BffTimeouts timeouts;
    return timeouts;
}
