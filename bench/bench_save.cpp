// The save store on the disk: listing the 99 slots of a full store as the
// save and load dialog does (goal: within one frame, 16 ms), one save, one
// quick save, and the global data, each with the rollback journal the game
// uses and with the write-ahead log for comparison. synchronous=FULL in both.
#include "game/game_saves.h"
#include "save/save_data.h"
#include "save/save_store.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace save = kestrel::save;

// A folder on the disk the user data would be on (not a memory file system).
fs::path BenchFolder()
{
    const fs::path folder = fs::current_path() / "kestrel_bench_save";
    fs::create_directories(folder);
    return folder;
}

std::vector<std::uint8_t> Header(std::int32_t page)
{
    save::SlotHeader header;
    header.resumePage = page;
    header.comment = "bench";
    header.thumbnail.assign(save::kThumbnailPixelBytes, static_cast<std::uint8_t>(page));
    header.scenes[0] = {2, u"ABC1020"};
    return save::EncodeHeader(header);
}

std::vector<std::uint8_t> Values()
{
    std::vector<save::VariableRecord> variables;
    for (int i = 0; i < 200; ++i)
        variables.push_back({u"VAR" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26), i});
    return save::EncodeVariables(variables);
}

std::unique_ptr<save::SaveStore> FullStore(bool wal)
{
    const fs::path file = BenchFolder() / (wal ? "wal.dat" : "journal.dat");
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(fs::path(file) += suffix);
    save::StoreOptions options;
    options.writeAheadLog = wal;
    auto store = std::make_unique<save::SaveStore>(file, options);
    save::StoreSession session(*store);
    store->CreateSchema();
    for (std::int32_t slot = 1; slot <= save::kSlotCount; ++slot)
        store->WriteSlot(slot, Header(slot), Values());
    session.Close();
    return store;
}

void BM_ListNinetyNineSlots(benchmark::State& state)
{
    auto store = FullStore(state.range(0) != 0);
    TextScript::GameSaves saves(*store, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(saves.ListSlots());
}
BENCHMARK(BM_ListNinetyNineSlots)->Arg(0)->Arg(1)->ArgNames({"wal"})->Unit(benchmark::kMillisecond);

void BM_SaveOneSlot(benchmark::State& state)
{
    auto store = FullStore(state.range(0) != 0);
    const std::vector<std::uint8_t> values = Values();
    std::int32_t page = 0;
    for (auto _ : state)
        store->WriteSlot(5, Header(++page), values);
}
BENCHMARK(BM_SaveOneSlot)->Arg(0)->Arg(1)->ArgNames({"wal"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickSave(benchmark::State& state)
{
    auto store = FullStore(state.range(0) != 0);
    const std::vector<std::uint8_t> values = Values();
    std::int32_t page = 0;
    for (auto _ : state)
        store->QuickSave(Header(++page), values);
}
BENCHMARK(BM_QuickSave)->Arg(0)->Arg(1)->ArgNames({"wal"})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
