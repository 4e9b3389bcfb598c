// Saves in a loop until it is killed: slots 1-20 in turn, a quick save every
// third round and the global data every fifth. Every part a round writes says
// which round it is, so a reader can tell a complete save from a torn one.
//
//   save_crash_child FILE FIRST_ROUND
#include "core/exception.h"
#include "save/save_data.h"
#include "save/save_store.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kestrel::save;

std::vector<std::uint8_t> Header(std::int32_t round)
{
    SlotHeader header;
    header.resumePage = round;
    header.comment = std::to_string(round);
    header.thumbnail.assign(kThumbnailPixelBytes, static_cast<std::uint8_t>(round));
    return EncodeHeader(header);
}

std::vector<std::uint8_t> Values(std::int32_t round)
{
    std::vector<VariableRecord> variables;
    for (int i = 0; i < 50; ++i)
        variables.push_back({u"V" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26), round});
    return EncodeVariables(variables);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    SaveStore store(argv[1]);
    try {
        if (!store.FileExists()) {
            StoreSession session(store);
            store.CreateSchema();
            session.Close();
        }
        for (std::int32_t round = std::atoi(argv[2]);; ++round) {
            store.WriteSlot(1 + round % 20, Header(round), Values(round));
            if (round % 3 == 0)
                store.QuickSave(Header(round), Values(round));
            if (round % 5 == 0) {
                CommonData common;
                common.lastSavedSlot = round;
                const std::string number = std::to_string(round);
                std::u16string scene = u"R";
                scene.append(number.begin(), number.end());
                StoreSession session(store);
                store.WriteCommon(EncodeCommon(common));
                store.WriteSceneList(EncodeNameList({scene}));
                session.Close();
            }
        }
    } catch (const kestrel::ExceptionHandle&) {
        std::fprintf(stderr, "save_crash_child: a save failed\n");
        return 1;
    }
}
