#include <cstdio>

int main()
{
    std::fprintf(stderr, "TamskHelperService: the helper service (not yet serving)\n");
    return 0;
}
