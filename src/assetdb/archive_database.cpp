/*
 * Keeps a bounded table of resource databases, shared by canonical name and counted by use.
 * Opening a name either raises the count of its slot or builds a database, whose constructor
 * points the name at an archive or a folder. Releasing only lowers the count; an unused database
 * stays ready for reuse until a purge, asked for or forced by a full table, destroys it. One
 * critical section guards the slots and their counts.
 */
#include "assetdb/archive_database.h"

#include <memory>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/thread.h"

namespace {

struct ArchiveDatabaseSlot {
    Qub::PString substName;  // canonical
    std::unique_ptr<KestroResourceDatabase> database;
    // Zero means that the database still exists but the next purge may destroy it.
    int32_t useCount = 0;
};

// Slots are kept packed: a removed slot is filled with the last one.
struct ArchiveDatabaseTable {
    Qub::CriticalSection section;
    std::vector<ArchiveDatabaseSlot> slots;
};

ArchiveDatabaseTable& Table() {
    static ArchiveDatabaseTable table;
    return table;
}

// Under the table's section.
void PurgeUnused(ArchiveDatabaseTable& table) {
    // Walking down means that a slot moved in from the end was already visited and is in use. With
    // counts 0, 1, 0 the last slot is popped, the middle one kept and then moved into the first,
    // leaving one slot.
    for (size_t i = table.slots.size(); i > 0; --i) {
        if (table.slots[i - 1].useCount != 0) continue;
        if (i != table.slots.size()) table.slots[i - 1] = std::move(table.slots.back());
        table.slots.pop_back();
    }
}

bool IsArchiveFile(const std::string& path) { return Qub::File::Exists(path) == 0 && !Qub::File::IsFolder(path); }

}  // namespace

// Only ASCII capitals are folded, and only outer separators are trimmed: "/Foo//Bar/" becomes
// "foo\\bar" with both inner separators kept. Empty text or separators alone give a null string.
Qub::PString CanonicalSubstName(const Qub::PString& name) {
    std::string text(name.View());
    for (char& c : text) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    size_t first = text.find_first_not_of('\\');
    if (first == std::string::npos) return Qub::PString();
    size_t last = text.find_last_not_of('\\');
    return Qub::PString(std::string_view(text).substr(first, last - first + 1));
}

KestroResourceDatabase::KestroResourceDatabase(const Qub::PString& substName, const std::string& base)
    : Qub::ResourceDatabase(substName), substName_(substName) {
    std::string location = Qub::Path::Join(base, Qub::ToSystemSeparators(substName.c_str()));
    std::string archive = Qub::ResolvePath(location + ".qa");
    if (IsArchiveFile(archive)) {
        archive_ = 1;
        Qub::File::Subst(substName.c_str(), archive, false);
        LogLine("OpenArchiveDatabase> '%s' is a packed archive, which this program cannot read; its assets are "
                "unavailable\n",
                archive.c_str());
    } else {
        // The folder is not checked for existence, so a name with neither archive nor folder still
        // gets a substitution.
        Qub::File::Subst(substName.c_str(), location + "/", true);
    }
}

KestroResourceDatabase::~KestroResourceDatabase() { Qub::File::Subst(substName_.c_str(), std::string(), false); }

// The base counts only when the name has no slot yet; a later open returns the existing database
// whatever base it passes. Null means an empty canonical name or a table full of databases in use.
KestroResourceDatabase* OpenArchiveDatabase(const Qub::PString& substName, const std::string& base) {
    Qub::PString name = CanonicalSubstName(substName);
    if (name.IsEmpty()) return nullptr;
    ArchiveDatabaseTable& table = Table();
    Qub::SingleLock lock(table.section);
    for (ArchiveDatabaseSlot& slot : table.slots) {
        if (slot.substName == name) {
            ++slot.useCount;
            return slot.database.get();
        }
    }
    if (table.slots.size() >= kMaxArchiveDatabases) PurgeUnused(table);
    if (table.slots.size() >= kMaxArchiveDatabases) return nullptr;
    ArchiveDatabaseSlot slot;
    slot.substName = name;
    slot.database = std::make_unique<KestroResourceDatabase>(name, base);
    slot.useCount = 1;
    // Growing the vector moves the slots but not the databases they own, so pointers handed out
    // earlier stay valid.
    table.slots.push_back(std::move(slot));
    return table.slots.back().database.get();
}

// The pointer is only compared, so an unknown one is ignored. After its last release a caller must
// not use the database, since any purge may destroy it.
void ReleaseArchiveDatabase(KestroResourceDatabase* database) {
    if (!database) return;
    ArchiveDatabaseTable& table = Table();
    Qub::SingleLock lock(table.section);
    for (ArchiveDatabaseSlot& slot : table.slots) {
        if (slot.database.get() == database) {
            if (slot.useCount > 0) --slot.useCount;
            return;
        }
    }
}

void PurgeArchiveDatabases() {
    ArchiveDatabaseTable& table = Table();
    Qub::SingleLock lock(table.section);
    PurgeUnused(table);
}

// Gives 0 for a released database that is still in the table and -1 when the name has no slot.
int32_t ArchiveDatabaseUseCount(const Qub::PString& substName) {
    Qub::PString name = CanonicalSubstName(substName);
    ArchiveDatabaseTable& table = Table();
    Qub::SingleLock lock(table.section);
    for (const ArchiveDatabaseSlot& slot : table.slots)
        if (slot.substName == name) return slot.useCount;
    return -1;
}

KestroResourceDatabase* OpenSubstDatabase(const Qub::PString& substName) {
    if (substName.IsEmpty()) return nullptr;
    return OpenArchiveDatabase(substName, GetRootFolder());
}

void ReleaseSubstDatabase(KestroResourceDatabase* database) { ReleaseArchiveDatabase(database); }
