/*
 * Reads a binary tag file into one buffer, serves its records as chunks on demand, and writes
 * trees in the same format. A read goes through CheckHeader, AllocateTagStream and Adopt, whose
 * Validate walk checks every nested record; later code reads offsets without bounds checks because
 * of it. Nested containers are indexed in stages on first use, and their state is kept in the file
 * object by record offset, so soups for the same record share it. Edits leave the buffer alone:
 * removed records are listed as hidden and added chunks are kept in edits_.
 */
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

// Chunk type read from a record's type byte.
int32_t ChunkTypeOfRecord(uint8_t typeByte) {
    switch (typeByte) {
        case 0: return kZRCContainer;
        case 1: return kZRCInt;
        case 2: return kZRCFloat;
        case 3: return kZRCText;
        case 4:
        // Both give raw data; only 12 has padding ahead of its bytes, which Decode strips.
        case 12: return kZRCRaw;
        case 13: return kZRCKUID;
        default: return kZRCNull;
    }
}

// Type byte written for a chunk type; a type without a record form keeps its bytes as raw.
uint8_t RecordTypeOfChunk(int32_t type) {
    switch (type) {
        // No case of ChunkTypeOfRecord names 5, so it reads back as kZRCNull through the default.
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
    // The caller fills the first length bytes; only the tail is cleared. The aligned start makes
    // the padding of type 12 records, counted from it, end on a 16-byte address.
    auto* bytes = static_cast<uint8_t*>(::operator new[](size_t{length} + kTail, std::align_val_t(16)));
    std::memset(bytes + length, 0, kTail);
    return AlignedBytes(bytes);
}

// Returns false so that a caller can pass the result on directly. ReleaseNames has to run before
// containers_ is cleared, since it walks the name lists held there.
bool WobBinaryFile::Fail(std::string reason) {
    error_ = std::move(reason);
    bytes_.reset();
    length_ = 0;
    loaded_ = false;
    ReleaseNames();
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
    // Refused before the caller allocates, so a short file with a large length field costs no
    // memory.
    if (claimed > available)
        return Fail(Qub::Format("the header claims %u bytes of tags but only %llu follow", claimed,
                                static_cast<unsigned long long>(available)));
    *length = claimed;
    return true;
}

bool WobBinaryFile::Adopt(AlignedBytes bytes, uint32_t length) {
    bytes_ = std::move(bytes);
    length_ = length;
    // The root's records are listed by the walk that checks them.
    std::vector<uint32_t> records;
    // Validate reads bytes_, so the buffer is stored first. The version test comes after the walk,
    // so damage is reported ahead of an unsupported version.
    if (!Validate(0, length, 0, &records)) return false;
    if (version_ > 1) return Fail(Qub::Format("tag file version %u is not supported", version_));
    Container& root = containers_[kRootKey];
    root.records = std::move(records);
    root.cursor = root.added.end();
    // Build skips stages already reached; if the root were left at kNew, its scan would append the
    // offsets to records a second time.
    root.stage.store(Container::kIndexed, std::memory_order_relaxed);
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
    // Taken after the header is read, so the difference below counts only the bytes behind it, or
    // 0 if the stream reports none.
    int64_t at = stream.Tell();
    uint64_t available = size > at ? static_cast<uint64_t>(size - at) : 0;
    uint32_t length;
    if (!CheckHeader(header, available, &length)) return false;
    AlignedBytes bytes = AllocateTagStream(length);
    got = length ? stream.Read(bytes.get(), length) : 0;
    if (got != length) return Fail(Qub::Format("the file ended after %zu of its %u bytes of tags", got, length));
    return Adopt(std::move(bytes), length);
}

// Offsets are kept in 64 bits so that a record claiming up to 4 GB cannot wrap the sums. Only the
// outermost call collects records; nested ones pass null and just check.
bool WobBinaryFile::Validate(uint32_t payload, uint32_t size, int depth, std::vector<uint32_t>* records) {
    if (depth > kMaxSoupDepth) return Fail(Qub::Format("containers nest deeper than %d levels", kMaxSoupDepth));
    uint64_t at = payload;
    const uint64_t end = uint64_t{payload} + size;
    const uint8_t* bytes = bytes_.get();
    // Up to 5 bytes after the last record are tolerated and ignored.
    while (end - at > 5) {
        uint64_t length = Load32(bytes + at);
        uint64_t nameSize = bytes[at + 4];
        if (records) records->push_back(static_cast<uint32_t>(at));
        if (4 + length > end - at)
            return Fail(Qub::Format("the tag record at offset %llu claims %llu bytes but its container ends %llu bytes later",
                                    static_cast<unsigned long long>(at + kHeaderSize),
                                    static_cast<unsigned long long>(length),
                                    static_cast<unsigned long long>(end - at - 4)));
        // length counts everything after its own 4 bytes: the name size byte, the name, the type
        // byte and the payload. Below nameSize + 2, the type byte would lie outside the record.
        if (nameSize + 2 > length)
            return Fail(Qub::Format("the tag record at offset %llu is too short for its name and type",
                                    static_cast<unsigned long long>(at + kHeaderSize)));
        // Type 0 is a container. With length 20 and name size 5, the type byte is at at + 10 and
        // the payload is the 13 bytes from at + 11. A failed nested walk has released bytes_, so
        // the loop must stop at once.
        if (bytes[at + 5 + nameSize] == 0 &&
            !Validate(static_cast<uint32_t>(at + 6 + nameSize), static_cast<uint32_t>(length - nameSize - 2), depth + 1,
                      nullptr))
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
    r.type = p[5 + nameSize];
    r.payload = offset + 6 + nameSize;
    r.payloadSize = length - nameSize - 2;
    return r;
}

std::string_view WobBinaryFile::NameAt(uint32_t offset) const {
    const uint8_t* p = bytes_.get() + offset;
    const size_t size = p[4];
    if (size == 0 || size > 16) return TextOfBytes(p + 5, size);
    // Most names are short: two word loads find the NUL (the stream's zeroed
    // tail keeps them inside the allocation).
    uint64_t words[2];
    std::memcpy(words, p + 5, 16);
    for (size_t w = 0; w < 2; ++w) {
        // Flags zero bytes with their top bit; borrows can raise false flags only above the first
        // zero, so the lowest is exact. For "ab" and its NUL that is bit 23, and 23 / 8 gives
        // length 2. The minimum with size matters when the zero found lies behind a name without a
        // NUL.
        const uint64_t zero = (words[w] - 0x0101010101010101ull) & ~words[w] & 0x8080808080808080ull;
        if (zero) return std::string_view(reinterpret_cast<const char*>(p + 5), std::min(size, 8 * w + __builtin_ctzll(zero) / 8));
    }
    return std::string_view(reinterpret_cast<const char*>(p + 5), size);
}

WobBinaryFile::~WobBinaryFile() { ReleaseNames(); }

void WobBinaryFile::ReleaseNames() {
    for (auto& [key, c] : containers_) Qub::PString::ReleaseMany(c.names.data(), c.names.size());
}

WobBinaryFile::Container& WobBinaryFile::Reach(uint32_t key, uint32_t payload, uint32_t size, Container::Stage stage) {
    // Held while the entry is created and built, so threads asking for the same container at once
    // run each stage only once.
    std::lock_guard<std::mutex> hold(indexLock_);
    Container& c = containers_[key];
    Build(c, payload, size, stage);
    return c;
}

void WobBinaryFile::Build(Container& c, uint32_t payload, uint32_t size, Container::Stage stage) {
    if (c.stage.load(std::memory_order_relaxed) >= stage) return;
    // Each stage uses the lists of the one before: asking a new container for kNamed runs
    // kIndexed, then kInterned, then kNamed.
    if (stage > Container::kIndexed) Build(c, payload, size, static_cast<Container::Stage>(stage - 1));
    switch (stage) {
        case Container::kIndexed: {
            uint64_t at = payload;
            const uint64_t end = uint64_t{payload} + size;
            // Must step exactly as Validate does, including the 5-byte tolerance; the bounds were
            // proved there and are not tested here.
            while (end - at > 5) {
                c.records.push_back(static_cast<uint32_t>(at));
                at += 4 + uint64_t{Load32(bytes_.get() + at)};
            }
            c.cursor = c.added.end();
            break;
        }
        case Container::kInterned: {
            // Many names at once: interning them one by one costs a cache miss each.
            constexpr size_t kBatch = 256;
            std::string_view texts[kBatch];
            c.names.resize(c.records.size());
            for (size_t start = 0; start < c.records.size(); start += kBatch) {
                size_t n = std::min(kBatch, c.records.size() - start);
                for (size_t i = 0; i < n; ++i) texts[i] = NameAt(c.records[start + i]);
                Qub::PString::InternMany(texts, n, c.names.data() + start);
            }
            break;
        }
        case Container::kNamed:
            c.named.Reserve(c.names.size());
            // Keys are node addresses, not text: equal interned names share a node, so a lookup
            // compares pointers. The value i is the record's number in c.records.
            for (uint32_t i = 0; i < c.names.size(); ++i) c.named.Append(c.names[i].NodePointer(), i);
            break;
        case Container::kNew:
            break;
    }
    // Stored last and with release order, so a thread that loads this stage with acquire order
    // sees the lists complete.
    c.stage.store(stage, std::memory_order_release);
}

bool WobBinaryFile::IsHidden(const Container& c, uint32_t number) const {
    return std::binary_search(c.hidden.begin(), c.hidden.end(), number);
}

uint32_t WobBinaryFile::VisibleRecord(const Container& c, uint32_t position) const {
    // The record number r of a position is position plus the hidden records
    // before r; hidden[j] - j grows with j, so a binary search counts them.
    size_t low = 0, high = c.hidden.size();
    // With records 1 and 3 hidden, position 1 counts one hidden record (1 - 0 <= 1, but 3 - 1 > 1)
    // and gives record 2; position 2 counts both and gives record 4. The caller has to keep
    // position below the visible count.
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
    // Even a lookup needs the lock, because it moves the cursor. The walk starts from the nearest
    // of the first element, the end and the last position used, so reading in order costs one step
    // per call. With 100 added children and the cursor at 40, position 42 takes two steps on,
    // while 90 takes ten back from the end. position must be below the number of added children.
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
        // Slot numbers set the order of added children, so a reused slot puts the newcomer in the
        // old place: with slots 0, 1 and 2 in use and none free, removing 1 and adding a child
        // puts it between the other two.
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
    uint32_t size = r.payloadSize;
    switch (r.type) {
        case 0:
            return RefMP<ZRCChunk>::Adopt(new WobBinarySoup(this, offset, r.payload, r.payloadSize));
        case 1:
        case 2:
        case 4:
        case 13:
            break;
        case 12: {
            // Padding brings the data to a multiple of 16 bytes from the tag stream's start.
            uint32_t padding = (16 - r.payload % 16) % 16;
            payload += padding;
            // With r.payload 37 the padding is 11 and the data begins at 48, so a payload of 50
            // bytes holds 39 of data. A payload no longer than its padding comes out empty instead
            // of wrapping below zero.
            size = padding < size ? size - padding : 0;
            break;
        }
        case 3:
            if (version_ != 1 && size != 0) {
                // Version 0 stored text in the ANSI code page.
                std::string_view text = TextOfBytes(payload, size);
                // Text without high bytes is plain ASCII and reads the same in UTF-8, so it needs
                // no conversion.
                std::string utf8 = Qub::HasHighBytes(text) ? Qub::AnsiToUtf8(text) : std::string(text);
                return RefMP<ZRCChunk>::Adopt(
                    new WobDataChunk(this, offset, type, ZRCRawDataCore::CreateCopy(utf8.size() + 1, utf8.c_str())));
            }
            break;
        default:
            size = 0;
            break;
    }
    return RefMP<ZRCChunk>::Adopt(new WobDataChunk(this, offset, type, payload, size));
}

ZRCChunk::Ref WobBinaryFile::GetRoot() {
    if (!loaded_) return ZRCChunk::Null();
    return RefMP<ZRCChunk>::Adopt(new WobBinarySoup(this, kRootKey, 0, length_));
}

ZRCChunk::Ref WobBinarySoup::GetChildForEdit(const Qub::PString& name) {
    Container& c = At(Container::kNamed);
    for (uint32_t number = c.named.First(name.NodePointer()); number != KeyChains::kNone; number = c.named.Next(number))
        if (!file_->IsHidden(c, number)) return file_->Decode(c.records[number]);
    // Records from the file win over added chunks of the same name. begin() is valid because
    // RemoveChild erases a name's entry along with its last slot.
    auto added = c.addedNamed.find(name.NodePointer());
    if (added != c.addedNamed.end()) return file_->edits_[*added->second.begin()].chunk;
    return Null();
}

uint32_t WobBinarySoup::GetChildCount() {
    Container& c = State();
    return file_->VisibleCount(c) + static_cast<uint32_t>(c.added.size());
}

Qub::PString WobBinarySoup::GetChildName(uint32_t index) {
    Container& c = At(Container::kInterned);
    uint32_t visible = file_->VisibleCount(c);
    if (index < visible) return c.names[file_->VisibleRecord(c, index)];
    if (index - visible < c.added.size()) return file_->edits_[file_->AddedSlot(c, index - visible)].name;
    return Qub::PString();
}

ZRCChunk::Ref WobBinarySoup::GetChildAt(uint32_t index, Qub::PString* name) {
    // Names are interned only when asked for. Visible records come first, then added chunks: with
    // 3 visible and 2 added, index 4 is the second added one, and 5 gives null and an empty name.
    Container& c = At(name ? Container::kInterned : Container::kIndexed);
    uint32_t visible = file_->VisibleCount(c);
    if (index < visible) {
        uint32_t number = file_->VisibleRecord(c, index);
        if (name) *name = c.names[number];
        return file_->Decode(c.records[number]);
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
    Container& c = State();
    // A chunk can be added to a container once; a second call is ignored even under another name.
    if (c.addedChunks.count(chunk)) return;
    WobBinaryFile::Edit edit;
    edit.container = key_;
    edit.chunk = Ref(chunk);
    edit.name = name;
    uint32_t slot = file_->StoreEdit(std::move(edit));
    // A slot that sorts before the cursor's pushes it one place on: with the cursor on slot 5 at
    // position 2, adding slot 3 makes its position 3. The iterator stays valid across the
    // insertion.
    if (c.cursorPosition != WobBinaryFile::kNone && slot < *c.cursor) ++c.cursorPosition;
    c.added.insert(slot);
    c.addedNamed[name.NodePointer()].insert(slot);
    c.addedChunks.emplace(chunk, slot);
}

void WobBinarySoup::RemoveChild(ZRCChunk* chunk) {
    if (!chunk) return;
    Container& c = State();
    auto added = c.addedChunks.find(chunk);
    if (added != c.addedChunks.end()) {
        uint32_t slot = added->second;
        c.addedChunks.erase(added);
        // The cursor has to leave the element before it is erased. The successor moves up into the
        // same position, so cursorPosition stays; without a successor it becomes kNone. Removing a
        // slot ahead of the cursor lowers the position by one.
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
        // Drops the slot's reference to the chunk, so chunk may no longer exist after this line.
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
    // Offsets were listed in ascending order, so a binary search finds the record. A chunk that
    // belongs to another container of this file is not found and is ignored.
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

ZRCChunk::Ref WobBinarySoup::CreateValue(int32_t type, const void* data, size_t size) {
    return CreateMemoryValue(type, data, size);
}

namespace {

// The binary writer: one walk over the tree lays out every record in memory,
// each length patched in when its record ends, and checks what the format
// cannot hold; only then are the bytes handed to the sink. Large values are
// not copied into the layout but written from their chunks.
class BinaryWriter {
public:
    bool Run(const SoupHandle& soup, ByteSink& sink, std::string* error) {
        // Fills the 16 header bytes: magic at 0, version 1 at 4, a zero word at 8 and the length
        // at 12.
        Put(kMagic, 4);
        Put32(1);
        Put32(0);
        Put32(0);  // the length, patched below
        ZRCChunk::Ref root = soup.GetChunk();
        uint64_t total = 0;
        if (root && !WriteChildren(root.Get(), 0, &total)) return Failed(error);
        if (total > static_cast<uint64_t>(INT32_MAX)) {
            error_ = Qub::Format("the tree needs %llu bytes, more than a tag file can hold",
                                 static_cast<unsigned long long>(total));
            return Failed(error);
        }
        Patch32(12, static_cast<uint32_t>(total));
        bool ok = true;
        size_t at = 0;
        const size_t size = Size();
        // With 40 bytes laid out and a large value at 30, the sink gets bytes 0 to 29, the value,
        // then 30 to 39. The write stands left of &&, so it is made even after an earlier one
        // failed, and ok keeps the failure.
        for (const Large& large : large_) {
            ok = WriteOwn(sink, at, large.at) && ok;
            ok = sink.Write(large.chunk->GetData(), large.chunk->GetDataSize()) && ok;
            at = large.at;
        }
        ok = WriteOwn(sink, at, size) && ok;
        if (!ok) {
            error_ = "the file could not be written";
            return Failed(error);
        }
        return true;
    }

private:
    // Values of at least this many bytes are written from their chunks.
    static constexpr uint32_t kLargeValue = 4096;
    static constexpr size_t kBlock = 65536;
    // The longest record head: length, name size, a name of 254 characters
    // and its NUL, type byte.
    static constexpr size_t kLongestHead = 4 + 1 + 255 + 1;

    // A value written after the laid-out bytes up to at.
    struct Large {
        // A position among the laid-out bytes; large values before it are not counted. The
        // reference keeps the chunk alive until Run writes it.
        size_t at;
        ZRCChunk::Ref chunk;
    };

    bool Failed(std::string* error) {
        if (error) *error = error_;
        return false;
    }

    // The laid-out bytes live in blocks, so that growing never copies them;
    // [at_, end_) is the room left in the last one.
    size_t Size() const { return blocks_.size() * kBlock - static_cast<size_t>(end_ - at_); }
    // Call it only when the last block is full: Patch32 and WriteOwn find a byte by dividing its
    // position by kBlock, so no earlier block may have a gap.
    void NextBlock() {
        blocks_.emplace_back(new char[kBlock]);
        at_ = blocks_.back().get();
        end_ = at_ + kBlock;
    }
    void Put(const void* data, size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (at_ == end_) NextBlock();
            const size_t n = std::min(size, static_cast<size_t>(end_ - at_));
            std::memcpy(at_, bytes, n);
            at_ += n;
            bytes += n;
            size -= n;
        }
    }
    void Put32(uint32_t value) {
        char b[4];
        Store32(b, value);
        Put(b, 4);
    }
    static void Store32(char* p, uint32_t value) {
        p[0] = static_cast<char>(value);
        p[1] = static_cast<char>(value >> 8);
        p[2] = static_cast<char>(value >> 16);
        p[3] = static_cast<char>(value >> 24);
    }
    void Patch32(size_t at, uint32_t value) {
        // Byte by byte, because the field can straddle two blocks: at 65534 it has two bytes in
        // block 0 and two in block 1.
        for (size_t i = 0; i < 4; ++i) blocks_[(at + i) / kBlock][(at + i) % kBlock] = static_cast<char>(value >> (8 * i));
    }
    bool WriteOwn(ByteSink& sink, size_t from, size_t to) {
        bool ok = true;
        while (from < to) {
            size_t n = std::min(to - from, kBlock - from % kBlock);
            ok = sink.Write(blocks_[from / kBlock].get() + from % kBlock, n) && ok;
            from += n;
        }
        return ok;
    }

    // Writes the children of chunk; total grows by the bytes of their records.
    bool WriteChildren(ZRCChunk* chunk, int depth, uint64_t* total) {
        // Validate has the same limit and also starts at depth 0, so the writer refuses nesting
        // that the reader would refuse.
        if (depth > kMaxSoupDepth) {
            error_ = Qub::Format("the tree nests deeper than %d levels", kMaxSoupDepth);
            return false;
        }
        struct Children : ZRCChildVisitor {
            BinaryWriter& writer;
            int depth;
            uint64_t* total;
            Children(BinaryWriter& w, int d, uint64_t* t) : writer(w), depth(d), total(t) {}
            bool Visit(const Qub::PString& name, ZRCChunk* child) override {
                return writer.WriteTag(name, child, depth, total);
            }
        } children(*this, depth, total);
        return chunk->VisitChildren(children);
    }

    bool WriteTag(const Qub::PString& name, ZRCChunk* child, int depth, uint64_t* total) {
        // A name's size byte counts its NUL: 254 characters make 255, the most one byte holds.
        if (name.Size() >= 255) {
            error_ = Qub::Format("the tag name '%s' has %zu characters; a tag file holds at most 254",
                                 Shown(name.View()).c_str(), name.Size());
            return false;
        }
        const ZRCChunk::Value value = child->GetValue();
        const size_t nameSize = name.IsEmpty() ? 0 : name.Size() + 1;
        const size_t head = 6 + nameSize;
        const size_t payload = value.type == kZRCNull || value.type == kZRCContainer ? 0 : value.size;
        if (value.type != kZRCContainer && payload < kLargeValue) {
            // A value's length is known before its record is laid out: the
            // whole record goes into the room at once when it fits.
            const size_t record = head + payload;
            // A 4-byte value named "width" has nameSize 6, head 12 and record 16; the length
            // stored is 12, without its own 4 bytes. A record that would cross the block's end
            // goes through WriteRecord.
            if (static_cast<size_t>(end_ - at_) < record) return WriteRecord(name, value, nameSize, payload, total);
            char* p = at_;
            Store32(p, static_cast<uint32_t>(record - 4));
            p[4] = static_cast<char>(nameSize);
            if (nameSize) std::memcpy(p + 5, name.c_str(), nameSize);
            p[5 + nameSize] = static_cast<char>(RecordTypeOfChunk(value.type));
            if (payload) std::memcpy(p + head, value.data, payload);
            at_ += record;
            *total += record;
            return true;
        }
        const size_t start = Size();
        PutHead(name, value.type, nameSize);
        if (value.type != kZRCContainer) {
            large_.push_back(Large{Size(), ZRCChunk::Ref(child)});
            return EndRecord(name, start, nameSize, payload, total);
        }
        uint64_t children = 0;
        if (!WriteChildren(child, depth + 1, &children)) return false;
        return EndRecord(name, start, nameSize, children, total);
    }

    // A value record that does not fit the room left: laid out piece by piece.
    bool WriteRecord(const Qub::PString& name, const ZRCChunk::Value& value, size_t nameSize, size_t payload,
                     uint64_t* total) {
        const size_t start = Size();
        PutHead(name, value.type, nameSize);
        if (payload) Put(value.data, payload);
        return EndRecord(name, start, nameSize, payload, total);
    }

    void PutHead(const Qub::PString& name, int32_t type, size_t nameSize) {
        char head[kLongestHead];
        std::memset(head, 0, 4);  // the length, patched when the record ends
        head[4] = static_cast<char>(nameSize);
        if (nameSize) std::memcpy(head + 5, name.c_str(), nameSize);
        head[5 + nameSize] = static_cast<char>(RecordTypeOfChunk(type));
        Put(head, 6 + nameSize);
    }

    bool EndRecord(const Qub::PString& name, size_t start, size_t nameSize, uint64_t payload, uint64_t* total) {
        // A container with name size 2 and 16 bytes of children gets length 20 and adds 24 to
        // total, the 4 bytes of the length field included.
        const uint64_t length = 2 + nameSize + payload;
        if (length > UINT32_MAX) {
            error_ = Qub::Format("the tag '%s' holds %llu bytes, more than one record can hold",
                                 Shown(name.View()).c_str(), static_cast<unsigned long long>(payload));
            return false;
        }
        Patch32(start, static_cast<uint32_t>(length));
        *total += 4 + length;
        return true;
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::vector<Large> large_;
    std::string error_;
};

}  // namespace

bool WriteSoupBinary(const SoupHandle& soup, ByteSink& sink, std::string* error) {
    // One writer serves one Run: its blocks are not emptied, and the header has to be the first
    // thing laid out. error may be null and is set only on failure.
    BinaryWriter writer;
    return writer.Run(soup, sink, error);
}

bool WriteSoupBinary(const SoupHandle& soup, TStream& stream, std::string* error) {
    TStreamSink sink(stream);
    return WriteSoupBinary(soup, sink, error);
}
