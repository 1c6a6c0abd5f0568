/*
 * Default FatalExit handler: std::exit, so atexit handlers and static destructors still run.
 */
#include "core/fatal_exit.h"

#include <cstdlib>

void exitProcessAtOnce(int code)
{
    std::exit(code);
}
