// Any bytes as the interface text file ("interfacetext.chump" when they are
// a binary tag file, else "interfacetext.txt"): it loads or stays empty, and
// every text it gives, filled with the arguments the program passes, stays
// within the fields those arguments fill.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/interface_text.h"
#include "engine/file.h"
#include "fuzz_support.h"

namespace {

// Keys the program asks for, and ones a file may hold under other forms.
const char* const kKeys[] = {"$pym_installed", "$pym_unable_to_open", "$vesk_future_asset", "$cy_missing", "", "$", "0",
                             "kuid",           "$pym_installed "};

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path& path = fuzzsupport::ProcessFolder("interface-text-fuzz");
        Qub::File::Subst("fuzztext", path.string(), false);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& folder = Folder();
    std::filesystem::remove(folder / "interfacetext.chump");
    std::filesystem::remove(folder / "interfacetext.txt");
    std::string_view bytes = fuzzsupport::Bytes(data, size);
    fuzzsupport::WriteFile(folder / (fuzzsupport::IsBinaryTagFile(bytes) ? "interfacetext.chump" : "interfacetext.txt"),
                           bytes);
    InterfaceTextDB database;
    database.Load("fuzztext");
    for (const char* key : kKeys) {
        const Qub::PString name(key);
        Qub::PString text = database.GetString(name, true);
        if (text.IsEmpty() && !name.IsEmpty()) std::abort();  // a missing text stands for its key
        if (!database.GetString(name, false).IsEmpty() && text != database.GetString(name, false)) std::abort();
        std::string filled = FormatMessageText(text.View(), {"<kuid:100:4>", 3, 2.5, "Water Tower"});
        // Each field grows to at most its width (at most 1,000) or its argument.
        if (filled.size() > text.View().size() * 1000 + 64) std::abort();
    }
    return 0;
}
