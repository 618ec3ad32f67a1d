// The launcher "setup" of installation media and install roots (trust/Launcher.h).
#include "trust/Launcher.h"

int main(int argc, char** argv)
{
    return Trust::RunLauncher(argc, argv);
}
