// Stands in for the engine binary in the crash-point suite's media and install roots: a
// program of this machine, as the launcher and the check of an engine copy want one, and
// small enough to copy into every root (the engine is tens of megabytes), that runs the
// engine VELMORA_STAND_IN_FOR names with its own arguments.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    const char* engine = std::getenv("VELMORA_STAND_IN_FOR");
    if (engine == nullptr || *engine == '\0')
    {
        std::fputs("VELMORA_STAND_IN_FOR names no engine\n", stderr);
        return 127;
    }
    std::vector<char*> arguments(argv, argv + argc);
    arguments[0] = const_cast<char*>(engine);
    arguments.push_back(nullptr);
    ::execv(engine, arguments.data());
    std::perror(engine);
    return 127;
}
