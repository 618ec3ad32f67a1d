// Stands in for the engine binary in the crash-point suite's media and install roots: a
// program of this machine, as the launcher and the check of an engine copy want one, and
// small enough to copy into every root (the engine is tens of megabytes), that runs the
// engine VELMORA_STAND_IN_FOR names with its own arguments. It needs nothing of the C++
// library, so it loads only the C library: it starts once for every engine run of a point.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* engine = std::getenv("VELMORA_STAND_IN_FOR");
    if (engine == nullptr || *engine == '\0' || argc < 1)
    {
        std::fputs("VELMORA_STAND_IN_FOR names no engine\n", stderr);
        return 127;
    }
    // argv ends with its null pointer: the engine gets the same arguments, its own name
    // first.
    argv[0] = const_cast<char*>(engine);
    ::execv(engine, argv);
    std::perror(engine);
    return 127;
}
