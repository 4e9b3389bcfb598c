// kestrel-fixture-data DIR: writes the sampler, a small game that tries
// every command on the pictures and sounds of the end-to-end tests, into
// DIR: something to start the engine on before a real game (or the demo) is
// at hand.
#include "fixture-data/game_data.h"

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: kestrel-fixture-data DIR\n"
                                                  "Writes a small sample game (system.saf, script/data, script/sound) into DIR.\n");
        return argc == 2 ? 0 : 2;
    }
    try {
        kestrel::test::WriteGameData(argv[1], kestrel::test::sampler::Game());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kestrel-fixture-data: %s\n", failure.what());
        return 1;
    }
    return 0;
}
