#include "config/binary_tag_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/tag_tree.h"
#include "engine/codepage.h"
#include "engine/qstring.h"

namespace {

const char kMagic[4] = {'Z', 'R', 'C', '$'};

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Append32(std::string& out, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    out.append(reinterpret_cast<const char*>(b), 4);
}

// Chunk type read from a record's type byte.
int32_t ChunkTypeOfRecord(uint8_t typeByte) {
    switch (typeByte) {
        case 0: return kZRCContainer;
        case 1: return kZRCInt;
        case 2: return kZRCFloat;
        case 3: return kZRCText;
        case 4:
        case 12: return kZRCRaw;
        case 13: return kZRCKUID;
        default: return kZRCNull;
    }
}

// Type byte written for a chunk type; a type without a record form keeps its bytes as raw.
uint8_t RecordTypeOfChunk(int32_t type) {
    switch (type) {
        case kZRCNull: return 5;
        case kZRCContainer: return 0;
        case kZRCFloat: return 2;
        case kZRCText: return 3;
        case kZRCInt: return 1;
        case kZRCKUID: return 13;
        default: return 4;
    }
}

// Names in messages are cut so that a hostile name cannot flood the log.
std::string Shown(std::string_view name) {
    if (name.size() <= 60) return std::string(name);
    return std::string(name.substr(0, 60)) + "...";
}

}  // namespace

void WobBinaryFile::AlignedDelete::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(16)); }

WobBinaryFile::AlignedBytes WobBinaryFile::AllocateTagStream(uint32_t length) {
    return AlignedBytes(static_cast<uint8_t*>(::operator new[](std::max<size_t>(length, 1), std::align_val_t(16))));
}

bool WobBinaryFile::Fail(std::string reason) {
    error_ = std::move(reason);
    bytes_.reset();
    length_ = 0;
    loaded_ = false;
    containers_.clear();
    edits_.clear();
    freeEdits_.clear();
    return false;
}

bool WobBinaryFile::CheckHeader(const uint8_t* header, uint64_t available, uint32_t* length) {
    Fail(std::string());
    version_ = Load32(header + 4);
    if (std::memcmp(header, kMagic, 4) != 0) return Fail("not a binary tag file (it does not begin with \"ZRC$\")");
    uint32_t claimed = Load32(header + 12);
    if (claimed > static_cast<uint32_t>(INT32_MAX))
        return Fail(Qub::Format("the header claims %u bytes of tags, more than a tag file can hold", claimed));
    if (claimed > available)
        return Fail(Qub::Format("the header claims %u bytes of tags but only %llu follow", claimed,
                                static_cast<unsigned long long>(available)));
    *length = claimed;
    return true;
}

bool WobBinaryFile::Adopt(AlignedBytes bytes, uint32_t length) {
    bytes_ = std::move(bytes);
    length_ = length;
    if (!Validate(0, length, 0)) return false;
    if (version_ > 1) return Fail(Qub::Format("tag file version %u is not supported", version_));
    loaded_ = true;
    return true;
}

bool WobBinaryFile::ReadFromMemory(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < kHeaderSize) return Fail(Qub::Format("a tag file needs a 16-byte header; only %zu bytes are there", size));
    uint32_t length;
    if (!CheckHeader(bytes, size - kHeaderSize, &length)) return false;
    AlignedBytes stream = AllocateTagStream(length);
    if (length) std::memcpy(stream.get(), bytes + kHeaderSize, length);
    return Adopt(std::move(stream), length);
}

bool WobBinaryFile::Read(TStream& stream) {
    uint8_t header[kHeaderSize];
    size_t got = stream.Read(header, kHeaderSize);
    if (got < kHeaderSize) return Fail(Qub::Format("a tag file needs a 16-byte header; only %zu bytes are there", got));
    int64_t size = stream.Size();
    int64_t at = stream.Tell();
    uint64_t available = size > at ? static_cast<uint64_t>(size - at) : 0;
    uint32_t length;
    if (!CheckHeader(header, available, &length)) return false;
    AlignedBytes bytes = AllocateTagStream(length);
    got = length ? stream.Read(bytes.get(), length) : 0;
    if (got != length) return Fail(Qub::Format("the file ended after %zu of its %u bytes of tags", got, length));
    return Adopt(std::move(bytes), length);
}

bool WobBinaryFile::Validate(uint32_t payload, uint32_t size, int depth) {
    if (depth > kMaxSoupDepth) return Fail(Qub::Format("containers nest deeper than %d levels", kMaxSoupDepth));
    uint64_t at = payload;
    const uint64_t end = uint64_t{payload} + size;
    const uint8_t* bytes = bytes_.get();
    // Up to 5 bytes after the last record are tolerated and ignored.
    while (end - at > 5) {
        uint64_t length = Load32(bytes + at);
        uint64_t nameSize = bytes[at + 4];
        if (4 + length > end - at)
            return Fail(Qub::Format("the tag record at offset %llu claims %llu bytes but its container ends %llu bytes later",
                                    static_cast<unsigned long long>(at + kHeaderSize),
                                    static_cast<unsigned long long>(length),
                                    static_cast<unsigned long long>(end - at - 4)));
        if (nameSize + 2 > length)
            return Fail(Qub::Format("the tag record at offset %llu is too short for its name and type",
                                    static_cast<unsigned long long>(at + kHeaderSize)));
        if (bytes[at + 5 + nameSize] == 0 &&
            !Validate(static_cast<uint32_t>(at + 6 + nameSize), static_cast<uint32_t>(length - nameSize - 2), depth + 1))
            return false;
        at += 4 + length;
    }
    return true;
}

WobBinaryFile::Record WobBinaryFile::RecordAt(uint32_t offset) const {
    const uint8_t* p = bytes_.get() + offset;
    uint32_t length = Load32(p);
    uint8_t nameSize = p[4];
    Record r;
    r.offset = offset;
    r.name = TextOfBytes(p + 5, nameSize);
    r.type = p[5 + nameSize];
    r.payload = offset + 6 + nameSize;
    r.payloadSize = length - nameSize - 2;
    return r;
}

WobBinaryFile::Container& WobBinaryFile::Indexed(uint32_t key, uint32_t payload, uint32_t size) {
    std::lock_guard<std::mutex> hold(indexLock_);
    Container& c = containers_[key];
    if (c.indexed) return c;
    c.indexed = true;
    uint64_t at = payload;
    const uint64_t end = uint64_t{payload} + size;
    while (end - at > 5) {
        c.records.push_back(static_cast<uint32_t>(at));
        at += 4 + uint64_t{Load32(bytes_.get() + at)};
    }
    c.cursor = c.added.end();
    return c;
}

WobBinaryFile::Container& WobBinaryFile::Named(uint32_t key, uint32_t payload, uint32_t size) {
    Container& c = Indexed(key, payload, size);
    std::lock_guard<std::mutex> hold(indexLock_);
    if (c.named) return c;
    c.named = true;
    c.nextNamed.assign(c.records.size(), kNone);
    c.firstNamed.reserve(c.records.size());
    for (size_t i = c.records.size(); i-- > 0;) {
        auto [it, inserted] = c.firstNamed.try_emplace(RecordAt(c.records[i]).name, static_cast<uint32_t>(i));
        if (!inserted) {
            c.nextNamed[i] = it->second;
            it->second = static_cast<uint32_t>(i);
        }
    }
    return c;
}

bool WobBinaryFile::IsHidden(const Container& c, uint32_t number) const {
    return std::binary_search(c.hidden.begin(), c.hidden.end(), number);
}

uint32_t WobBinaryFile::VisibleRecord(const Container& c, uint32_t position) const {
    // The record number r of a position is position plus the hidden records
    // before r; hidden[j] - j grows with j, so a binary search counts them.
    size_t low = 0, high = c.hidden.size();
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (c.hidden[mid] - mid <= position)
            low = mid + 1;
        else
            high = mid;
    }
    return static_cast<uint32_t>(position + low);
}

uint32_t WobBinaryFile::AddedSlot(Container& c, uint32_t position) {
    std::lock_guard<std::mutex> hold(indexLock_);
    const int64_t count = static_cast<int64_t>(c.added.size());
    const int64_t target = position;
    std::set<uint32_t>::const_iterator it = c.added.begin();
    int64_t at = 0;
    if (c.cursorPosition != kNone && std::abs(target - c.cursorPosition) <= std::min(target, count - target)) {
        it = c.cursor;
        at = c.cursorPosition;
    } else if (count - target < target) {
        it = c.added.end();
        at = count;
    }
    for (; at < target; ++at) ++it;
    for (; at > target; --at) --it;
    c.cursor = it;
    c.cursorPosition = position;
    return *it;
}

uint32_t WobBinaryFile::StoreEdit(Edit edit) {
    uint32_t slot;
    if (freeEdits_.empty()) {
        slot = static_cast<uint32_t>(edits_.size());
        edits_.push_back(std::move(edit));
    } else {
        slot = *freeEdits_.begin();
        freeEdits_.erase(freeEdits_.begin());
        edits_[slot] = std::move(edit);
    }
    return slot;
}

ZRCChunk::Ref WobBinaryFile::Decode(uint32_t offset) {
    Record r = RecordAt(offset);
    const uint8_t* payload = bytes_.get() + r.payload;
    int32_t type = ChunkTypeOfRecord(r.type);
    RefMP<ZRCRawDataCore> raw;
    switch (r.type) {
        case 0:
            return RefMP<ZRCChunk>::Adopt(new WobBinarySoup(this, offset, r.payload, r.payloadSize));
        case 1:
        case 2:
        case 4:
        case 13:
            raw = ZRCRawDataCore::CreateView(r.payloadSize, payload, this);
            break;
        case 12: {
            // Padding brings the data to a multiple of 16 bytes from the tag stream's start.
            uint32_t padding = (16 - r.payload % 16) % 16;
            if (padding < r.payloadSize) raw = ZRCRawDataCore::CreateView(r.payloadSize - padding, payload + padding, this);
            break;
        }
        case 3:
            if (version_ == 1 || r.payloadSize == 0) {
                raw = ZRCRawDataCore::CreateView(r.payloadSize, payload, this);
            } else {
                // Version 0 stored text in the ANSI code page.
                std::string_view text = TextOfBytes(payload, r.payloadSize);
                std::string utf8 = Qub::HasHighBytes(text) ? Qub::AnsiToUtf8(text) : std::string(text);
                raw = ZRCRawDataCore::CreateCopy(utf8.size() + 1, utf8.c_str());
            }
            break;
        default:
            break;
    }
    return RefMP<ZRCChunk>::Adopt(new WobDataChunk(this, offset, type, std::move(raw)));
}

ZRCChunk::Ref WobBinaryFile::GetRoot() {
    if (!loaded_) return ZRCChunk::Null();
    return RefMP<ZRCChunk>::Adopt(new WobBinarySoup(this, kRootKey, 0, length_));
}

ZRCChunk::Ref WobBinarySoup::GetChildForEdit(const Qub::PString& name) {
    WobBinaryFile::Container& c = NamedState();
    auto named = c.firstNamed.find(name.View());
    if (named != c.firstNamed.end()) {
        for (uint32_t number = named->second; number != WobBinaryFile::kNone; number = c.nextNamed[number])
            if (!file_->IsHidden(c, number)) return file_->Decode(c.records[number]);
    }
    auto added = c.addedNamed.find(name.NodePointer());
    if (added != c.addedNamed.end()) return file_->edits_[*added->second.begin()].chunk;
    return Null();
}

uint32_t WobBinarySoup::GetChildCount() {
    WobBinaryFile::Container& c = State();
    return file_->VisibleCount(c) + static_cast<uint32_t>(c.added.size());
}

Qub::PString WobBinarySoup::GetChildName(uint32_t index) {
    WobBinaryFile::Container& c = State();
    uint32_t visible = file_->VisibleCount(c);
    if (index < visible) return Qub::PString(file_->RecordAt(c.records[file_->VisibleRecord(c, index)]).name);
    if (index - visible < c.added.size()) return file_->edits_[file_->AddedSlot(c, index - visible)].name;
    return Qub::PString();
}

ZRCChunk::Ref WobBinarySoup::GetChildAt(uint32_t index, Qub::PString* name) {
    WobBinaryFile::Container& c = State();
    uint32_t visible = file_->VisibleCount(c);
    if (index < visible) {
        uint32_t offset = c.records[file_->VisibleRecord(c, index)];
        if (name) *name = Qub::PString(file_->RecordAt(offset).name);
        return file_->Decode(offset);
    }
    if (index - visible < c.added.size()) {
        const WobBinaryFile::Edit& edit = file_->edits_[file_->AddedSlot(c, index - visible)];
        if (name) *name = edit.name;
        return edit.chunk;
    }
    if (name) *name = Qub::PString();
    return Null();
}

void WobBinarySoup::AddChild(const Qub::PString& name, ZRCChunk* chunk) {
    if (IsSharedNull(chunk)) return;
    WobBinaryFile::Container& c = State();
    if (c.addedChunks.count(chunk)) return;
    WobBinaryFile::Edit edit;
    edit.container = key_;
    edit.chunk = Ref(chunk);
    edit.name = name;
    uint32_t slot = file_->StoreEdit(std::move(edit));
    if (c.cursorPosition != WobBinaryFile::kNone && slot < *c.cursor) ++c.cursorPosition;
    c.added.insert(slot);
    c.addedNamed[name.NodePointer()].insert(slot);
    c.addedChunks.emplace(chunk, slot);
}

void WobBinarySoup::RemoveChild(ZRCChunk* chunk) {
    if (!chunk) return;
    WobBinaryFile::Container& c = State();
    auto added = c.addedChunks.find(chunk);
    if (added != c.addedChunks.end()) {
        uint32_t slot = added->second;
        c.addedChunks.erase(added);
        if (c.cursorPosition != WobBinaryFile::kNone) {
            if (slot == *c.cursor) {
                ++c.cursor;
                if (c.cursor == c.added.end()) c.cursorPosition = WobBinaryFile::kNone;
            } else if (slot < *c.cursor) {
                --c.cursorPosition;
            }
        }
        c.added.erase(slot);
        WobBinaryFile::Edit& edit = file_->edits_[slot];
        auto named = c.addedNamed.find(edit.name.NodePointer());
        named->second.erase(slot);
        if (named->second.empty()) c.addedNamed.erase(named);
        edit = WobBinaryFile::Edit();
        file_->freeEdits_.insert(slot);
        return;
    }
    uint32_t record = WobBinaryFile::kNone;
    if (auto* data = dynamic_cast<WobDataChunk*>(chunk); data && data->File() == file_.Get())
        record = data->RecordOffset();
    else if (auto* soup = dynamic_cast<WobBinarySoup*>(chunk); soup && soup->File() == file_.Get())
        record = soup->RecordOffset();
    if (record == WobBinaryFile::kNone) return;
    auto found = std::lower_bound(c.records.begin(), c.records.end(), record);
    if (found == c.records.end() || *found != record) return;
    uint32_t number = static_cast<uint32_t>(found - c.records.begin());
    auto place = std::lower_bound(c.hidden.begin(), c.hidden.end(), number);
    if (place != c.hidden.end() && *place == number) return;
    WobBinaryFile::Edit edit;
    edit.record = record;
    edit.container = key_;
    file_->StoreEdit(std::move(edit));
    c.hidden.insert(place, number);
}

ZRCChunk::Ref WobBinarySoup::CreateChunk(int32_t type, ZRCRawDataCore* raw) { return CreateMemoryChunk(type, raw); }

namespace {

// The binary writer: a first pass lists every tag in order with its record
// length and checks what the format cannot hold; the second writes them.
class BinaryWriter {
public:
    bool Run(const SoupHandle& soup, ByteSink& sink, std::string* error) {
        uint64_t total = 0;
        ZRCChunk::Ref root = soup.GetChunk();
        if (root && !Collect(root.Get(), 0, &total)) return Failed(error);
        if (total > static_cast<uint64_t>(INT32_MAX)) {
            error_ = Qub::Format("the tree needs %llu bytes, more than a tag file can hold",
                                 static_cast<unsigned long long>(total));
            return Failed(error);
        }
        BufferedSink out(sink);
        std::string header(kMagic, 4);
        Append32(header, 1);
        Append32(header, 0);
        Append32(header, static_cast<uint32_t>(total));
        out.Write(header.data(), header.size());
        std::string head;
        for (const Item& item : items_) {
            head.clear();
            Append32(head, static_cast<uint32_t>(item.length));
            size_t nameSize = item.name.IsEmpty() ? 0 : item.name.Size() + 1;
            head.push_back(static_cast<char>(nameSize));
            if (nameSize) head.append(item.name.c_str(), nameSize);
            head.push_back(static_cast<char>(RecordTypeOfChunk(item.type)));
            out.Write(head.data(), head.size());
            if (item.type != kZRCContainer && item.type != kZRCNull && item.chunk->GetDataSize())
                out.Write(item.chunk->GetData(), item.chunk->GetDataSize());
        }
        if (!out.Flush()) {
            error_ = "the file could not be written";
            return Failed(error);
        }
        return true;
    }

private:
    struct Item {
        Qub::PString name;
        ZRCChunk::Ref chunk;
        int32_t type;
        uint64_t length;  // the record's length field
    };

    bool Failed(std::string* error) {
        if (error) *error = error_;
        return false;
    }

    // Lists the children of chunk; total grows by the bytes of their records.
    bool Collect(ZRCChunk* chunk, int depth, uint64_t* total) {
        if (depth > kMaxSoupDepth) {
            error_ = Qub::Format("the tree nests deeper than %d levels", kMaxSoupDepth);
            return false;
        }
        uint32_t count = chunk->GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            Qub::PString name;
            ZRCChunk::Ref child = chunk->GetChildAt(i, &name);
            if (name.Size() >= 255) {
                error_ = Qub::Format("the tag name '%s' has %zu characters; a tag file holds at most 254",
                                     Shown(name.View()).c_str(), name.Size());
                return false;
            }
            int32_t type = child->GetType();
            size_t index = items_.size();
            items_.push_back(Item{name, child, type, 0});
            uint64_t payload = 0;
            if (type == kZRCContainer) {
                if (!Collect(child.Get(), depth + 1, &payload)) return false;
            } else if (type != kZRCNull) {
                payload = child->GetDataSize();
            }
            uint64_t nameSize = name.IsEmpty() ? 0 : name.Size() + 1;
            uint64_t length = 2 + nameSize + payload;
            if (length > UINT32_MAX) {
                error_ = Qub::Format("the tag '%s' holds %llu bytes, more than one record can hold",
                                     Shown(name.View()).c_str(), static_cast<unsigned long long>(payload));
                return false;
            }
            items_[index].length = length;
            *total += 4 + length;
        }
        return true;
    }

    std::vector<Item> items_;
    std::string error_;
};

}  // namespace

bool WriteSoupBinary(const SoupHandle& soup, ByteSink& sink, std::string* error) {
    BinaryWriter writer;
    return writer.Run(soup, sink, error);
}

bool WriteSoupBinary(const SoupHandle& soup, TStream& stream, std::string* error) {
    TStreamSink sink(stream);
    return WriteSoupBinary(soup, sink, error);
}
