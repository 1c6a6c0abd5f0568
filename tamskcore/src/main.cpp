#include <cstdio>

int main(int argc, char **argv)
{
    std::fprintf(stderr, "usage: %s <port>\n", argc > 0 ? argv[0] : "TamskCore");
    return argc == 2 ? 0 : 2;
}
