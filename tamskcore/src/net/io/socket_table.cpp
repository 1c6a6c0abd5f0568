/*
 * Walks a Linux /proc socket table line by line, skipping the title line and handing each row that
 * parses to the visitor until it asks to stop; a file that cannot be opened yields no rows.
 */
#include "net/io/socket_table.h"

#include <fstream>
#include <sstream>

namespace tamsk::net {

void forEachSocketTableRow(const char *tablePath, const std::function<bool(const SocketTableRow &)> &visit)
{
#if defined(__linux__)
    std::ifstream table(tablePath);
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        SocketTableRow row;
        std::string slot, queues, timer, retransmits;
        unsigned long timeout = 0;
        // Only the state is read as hex. Slot, queues, timer and retransmits are read only to step
        // past them, and a trailing timeout field sits between uid and inode.
        fields >> slot >> row.local >> row.remote >> std::hex >> row.state >> std::dec >> queues >> timer >>
            retransmits >> row.uid >> timeout >> row.inode;
        // A row whose fields fail to parse is skipped, and the walk goes on to the next line.
        if (fields && !visit(row))
            return;
    }
#else
    (void)tablePath;
    (void)visit;
#endif
}

} // namespace tamsk::net
