// Any bytes must load or be refused without reading out of bounds; what
// loads must survive walking, converting, editing and saving, and its saved
// form must load again and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/binary_tag_file.h"
#include "config/config_text.h"
#include "config/value_convert.h"

namespace {

void Walk(ZRCChunk* chunk, int depth) {
    uint32_t count = chunk->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = chunk->GetChildAt(i, &name);
        if (ZRCChunk::IsSharedNull(chunk->GetChild(name).Get())) std::abort();
        RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::FromChunk(child.Get());
        for (int32_t type : {kZRCText, kZRCInt, kZRCFloat, kZRCKUID}) ZRCConvert(child->GetType(), raw.Get(), type);
        if (child->GetType() == kZRCContainer) Walk(child.Get(), depth + 1);
    }
}

std::string Save(const SoupHandle& soup, bool* ok) {
    std::string out;
    StringSink sink(out);
    *ok = WriteSoupBinary(soup, sink, nullptr);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    if (!file->ReadFromMemory(data, size)) return 0;
    SoupHandle soup = SoupHandle::FromChunk(file->GetRoot().Get());
    if (soup.IsNull()) std::abort();
    Walk(soup.GetChunk().Get(), 0);

    std::string text;
    StringSink textSink(text);
    WriteSoupText(soup, textSink, nullptr);

    if (soup.GetTagCount() > 0) soup.RemoveTag(soup.GetTagName(0));
    soup.SetInt("fuzz", 1);
    if (soup.GetTagCount() > 1) soup.SetString(soup.GetTagName(soup.GetTagCount() / 2), "edited");
    Walk(soup.GetChunk().Get(), 0);

    bool ok;
    std::string first = Save(soup, &ok);
    if (!ok) return 0;  // a name of 255 characters cannot be saved
    RefMP<WobBinaryFile> again = MakeRefMP<WobBinaryFile>();
    if (!again->ReadFromMemory(first.data(), first.size())) std::abort();
    std::string second = Save(SoupHandle::FromChunk(again->GetRoot().Get()), &ok);
    if (!ok || second != first) std::abort();
    return 0;
}
