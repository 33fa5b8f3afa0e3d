// hostmain_min.cpp -- a first entry point until the host's start-up is built.
#include <cstdio>
int HostMain(int, char**)
{
    std::puts("velkin: the host is not built yet");
    return 0;
}
