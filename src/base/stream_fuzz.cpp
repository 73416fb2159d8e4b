// Reads hostile bytes through a memory stream with every reader, steered by
// the first byte of each step; nothing may read or allocate past the data.
#include <cstddef>
#include <cstdint>

#include "base/kuid.h"
#include "base/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Qub::DynamicBuffer memory;
    memory.Write(data + 1, size - 1);
    memory.SetPosition(0);
    TBuffer stream(memory);
    uint8_t plan = data[0];
    Qub::String text;
    Qub::PString name;
    uint64_t wide = 0;
    uint32_t word = 0;
    for (int step = 0; step < 64 && !stream.IsEOF(); ++step) {
        switch ((plan + step) % 7) {
            case 0: stream.ReadLine(text); break;
            case 1: stream.ReadString(text); break;
            case 2: stream.ReadPString(name); break;
            case 3: ReadKUID(stream); break;
            case 4: stream.ReadUInt64(wide); break;
            case 5:
                if (stream.ReadUInt32(word)) stream.Seek(SeekFrom::kCurrent, static_cast<int32_t>(word) % 64);
                break;
            case 6: stream.WriteString(text); break;
        }
    }
    return 0;
}
