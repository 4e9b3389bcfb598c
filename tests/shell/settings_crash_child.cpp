// Writes kestrel.ini back in a loop until it is killed, as the end of a run
// does: round N writes SkipFrame=N and keeps the rest of the file.
//
//   settings_crash_child FILE FIRST_ROUND
#include "shell/settings.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    kestrel::AppSettings settings;
    for (std::int32_t round = std::atoi(argv[2]);; ++round) {
        settings.SkipFrame = round;
        if (!kestrel::SaveSettings(argv[1], settings, false)) {
            std::fprintf(stderr, "settings_crash_child: a write failed\n");
            return 1;
        }
    }
}
