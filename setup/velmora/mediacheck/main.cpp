// The entry point of VelmoraMediaCheck, which velmora_add_media() runs on the media it has
// assembled: "VelmoraMediaCheck <media folder>" prints each fault of the media on standard
// error, one "<file>: <what is wrong>" a line, and ends 1; sound media end it 0 without a
// word; a wrong command line ends it 2.
#include "platform/Utf8Codec.h"
#include "setuplib/StringConversion.h"
#include "velmora/mediacheck/MediaCheck.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 2 || !Platform::IsValidUtf8(argv[1], std::strlen(argv[1])))
    {
        std::fputs("usage: VelmoraMediaCheck <media folder>\n", stderr);
        return 2;
    }
    const std::vector<MediaFault> faults = CheckMedia(ToWideString(argv[1]));
    for (const MediaFault& fault : faults)
    {
        const std::string line = ToUtf8String(fault.file + L": " + fault.what) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return faults.empty() ? 0 : 1;
}
