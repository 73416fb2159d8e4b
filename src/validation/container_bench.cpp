// Checking one big configuration against the shipped kind definitions:
// building the checked tree, exporting it and deleting it, for growing
// numbers of tags and mesh entries. The time per element stays flat when the
// registries and repeat tests scale.
#include <benchmark/benchmark.h>

#include <string>

#include "base/log.h"
#include "validation/built_data_folder.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"

namespace {

void StartLibrary() {
    static const bool started = [] {
        SetMainThread();
        VeskLib::ErrorHandler::CreateInstance();
        VeskLib::VeskLibInitialise(VeskLib::BuiltDataFolder());
        VeskLib::DataManager::Instance().LoadDefinitions();
        return true;
    }();
    (void)started;
}

// A scenery asset with n unknown value tags and n mesh entries, each naming
// a mesh and an attachment.
SoupHandle BigScenery(int n) {
    SoupHandle config;
    config.SetString("kind", "scenery");
    config.SetFloat("kestro-build", 3.0f);
    config.SetString("username", "big");
    SoupHandle table;
    table.MakeContainer();
    for (int i = 0; i < n; ++i) {
        config.SetString(Qub::PString("extra-" + std::to_string(i)), "value");
        SoupHandle entry;
        entry.SetString("mesh", "m" + std::to_string(i) + ".im");
        entry.SetString("att", "a.point" + std::to_string(i));
        table.SetContainer(Qub::PString("e" + std::to_string(i)), entry);
    }
    config.SetContainer("mesh-table", table);
    return config;
}

void BM_CheckBigConfiguration(benchmark::State& state) {
    StartLibrary();
    int n = static_cast<int>(state.range(0));
    SoupHandle config = BigScenery(n);
    for (auto _ : state) {
        VeskLib::ErrorHandler::Instance().ClearMessages();
        VeskLib::Container root;
        root.LoadContainer(config);
        SoupHandle out;
        root.ExportContainer(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CheckBigConfiguration)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
