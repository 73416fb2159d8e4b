/*
 * Keeps author records in a list and finds them through three maps, by user id, other id and name.
 * The maps hold pointers into the list, so appending must leave earlier records where they are.
 * Read fills the table through Add, so records from a stream meet the same checks as those added
 * directly, and Write puts the list out again in order.
 */
#include "assetdb/author_table.h"

#include "assetdb/section_reader.h"
#include "base/stream.h"
#include "engine/qstring.h"

namespace {

constexpr uint32_t kFormat = 0;
constexpr uint64_t kSmallestRecord = 12;  // empty name, two ids

template <typename Map, typename Key>
const AuthorTable::Record* Find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

bool AuthorTable::Add(const Qub::PString& name, int32_t otherId, int32_t userId) {
    if (otherId == -1 || (name.IsEmpty() && userId == -1)) return false;
    records_.PushBack(Record{name.ToLower(), otherId, userId});
    // Appending only moves the list's cursor forward, so this stays constant time.
    const Record* record = records_.At(records_.Count() - 1);
    byUserId_[userId] = record;
    byOtherId_[otherId] = record;
    byName_[std::string(record->name.View())] = record;
    return true;
}

const AuthorTable::Record* AuthorTable::FindByUserId(int32_t userId) const { return Find(byUserId_, userId); }

const AuthorTable::Record* AuthorTable::FindByOtherId(int32_t otherId) const { return Find(byOtherId_, otherId); }

const AuthorTable::Record* AuthorTable::FindByName(std::string_view name) const {
    Qub::String lower(name);
    return Find(byName_, lower.ToLower().View());
}

Qub::PString AuthorTable::Name(int32_t userId) const {
    static const Qub::PString kNone("-"), kUnknown("unknown"), kMaker("Molvi");
    // The test for -2 must precede the one for negative ids, which would take it too. Negative ids
    // never reach the map, so a record stored with user id -1 does not change the answer here.
    if (userId == 0) return kNone;
    if (userId == -2) return kUnknown;
    if (userId < 0) return kMaker;
    if (const Record* record = FindByUserId(userId)) return record->name;
    return Qub::PString::Format("#%d", userId);
}

void AuthorTable::Clear() {
    // The maps go first, so that no key points at a record already gone.
    byUserId_.clear();
    byOtherId_.clear();
    byName_.clear();
    records_.Clear();
}

bool AuthorTable::Read(TStream& stream) {
    Clear();
    SectionReader in(stream);
    uint32_t format, count;
    // Dividing the bytes left avoids a product that could overflow: 30 bytes left allow two
    // records, so a count of 3 fails before the loop.
    if (!in.U32(format) || format != kFormat || !in.U32(count) || count > in.Left() / kSmallestRecord) return false;
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        int32_t otherId, userId;
        if (!in.String(name) || !in.I32(otherId) || !in.I32(userId) || !Add(name, otherId, userId)) {
            Clear();
            return false;
        }
    }
    return true;
}

void AuthorTable::Write(TStream& stream) const {
    stream.WriteUInt32(kFormat);
    stream.WriteUInt32(static_cast<uint32_t>(records_.Count()));
    // Records whose keys were taken over are written too, in list order, so reading them back
    // gives each key to the same record.
    for (const Record& record : records_) {
        stream.WriteString(record.name.View());
        stream.WriteInt32(static_cast<uint32_t>(record.otherId));
        stream.WriteInt32(static_cast<uint32_t>(record.userId));
    }
}

AuthorTable& PymAuthorTable() {
    static AuthorTable table;
    return table;
}

Qub::PString AuthorName(int32_t userId) { return PymAuthorTable().Name(userId); }

bool PymGetAuthorName(int32_t userId, Qub::PString& out) {
    out = AuthorName(userId);
    return !out.IsEmpty();
}
