// Any bytes as a KUID pair table section and as an author table section: the
// readers stay within the data, an accepted pair table keeps its chain rules,
// and both write back to bytes that read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assetdb/author_table.h"
#include "assetdb/kuid_pair_table.h"
#include "base/memory_stream.h"

namespace {

template <typename Table>
bool ReadTable(Table& table, const std::string& bytes) {
    Qub::DynamicBuffer buffer;
    buffer.Write(bytes.data(), bytes.size());
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    return table.Read(stream);
}

template <typename Table>
std::string Written(const Table& table) {
    Qub::DynamicBuffer buffer;
    TBuffer stream(buffer);
    table.Write(stream);
    return std::string(buffer.View());
}

template <typename Table>
void CheckRoundTrip(const Table& table) {
    std::string bytes = Written(table);
    Table back;
    if (!ReadTable(back, bytes) || Written(back) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    KuidPairTable pairs;
    if (ReadTable(pairs, bytes)) {
        pairs.ForEach([&](const KuidPairTable::Entry& e) {
            if (e.final == e.source || !pairs.Lookup(e.final).IsNull() || pairs.Lookup(e.source) != e.final)
                std::abort();
        });
        CheckRoundTrip(pairs);
    } else if (pairs.Count() != 0) {
        std::abort();
    }
    AuthorTable authors;
    if (ReadTable(authors, bytes))
        CheckRoundTrip(authors);
    else if (authors.Count() != 0)
        std::abort();
    return 0;
}
