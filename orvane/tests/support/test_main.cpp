// The main of a program that holds several Qt Test classes (test_registry.h).

#include "support/test_registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, test_registry::TestMain> &registeredTests()
{
    static std::map<std::string, test_registry::TestMain> tests;
    return tests;
}

} // namespace

bool test_registry::add(const char *name, TestMain main)
{
    if (!registeredTests().emplace(name, main).second) {
        std::fprintf(stderr, "test %s is registered twice\n", name);
        std::exit(EXIT_FAILURE);
    }
    return true;
}

int main(int argc, char **argv)
{
    const auto test = argc > 1 ? registeredTests().find(argv[1]) : registeredTests().end();
    if (test == registeredTests().end()) {
        if (argc > 1)
            std::fprintf(stderr, "no test named %s\n", argv[1]);
        std::fprintf(stderr, "usage: %s <test> [Qt Test arguments]\ntests:\n", argv[0]);
        for (const auto &entry : registeredTests())
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // The test sees itself as a program of its own: its name takes the program's place in argv[0], where the
    // application name comes from, and with it the test's own settings and data folders.
    const std::string program = argv[0];
    std::string ownName = program.substr(0, program.find_last_of('/') + 1) + test->first;
    argv[1] = ownName.data();
    return test->second(argc - 1, argv + 1);
}
