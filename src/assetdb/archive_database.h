// The resource databases of substs: the named roots ("local", "builtin\1",
// "data", ...) through which asset content is reached, each mapped onto a
// folder of the installation or onto a packed archive ("<name>.qa"). Opened
// databases are shared by use count and cached until the table is full.
#pragma once

#include <cstdint>
#include <string>

#include "engine/pstring.h"
#include "engine/resource_database.h"

// A subst's database; it maps the subst while it lives and unmaps it when deleted.
class KestroResourceDatabase : public Qub::ResourceDatabase {
public:
    // Maps the subst onto base/name.qa when that archive file exists, else onto the folder base/name.
    KestroResourceDatabase(const Qub::PString& substName, const std::string& base);
    ~KestroResourceDatabase() override;

    const Qub::PString& SubstName() const { return substName_; }
    // Served from a ".qa" archive. The archive format is the engine's, which
    // this program cannot read: nothing inside such a subst is found.
    bool IsArchive() const { return archive_ != 0; }

private:
    uint8_t archive_ = 0;
    Qub::PString substName_;
};

// The one name of a subst: '/' and '\' alike (stored as '\'), ASCII case
// ignored (stored lower-case), no separators at either end.
Qub::PString CanonicalSubstName(const Qub::PString& name);

constexpr int kMaxArchiveDatabases = 256;

// The database of the subst (shared with earlier openers: one more use), made
// and mapped with base as the folder the subst lies in when not open. Null for
// an empty name, or when all slots are in use.
KestroResourceDatabase* OpenArchiveDatabase(const Qub::PString& substName, const std::string& base);
// One use less; nothing for null or a database the table does not know.
void ReleaseArchiveDatabase(KestroResourceDatabase* database);
// Deletes every database without uses (unmapping its subst) and frees its slot.
void PurgeArchiveDatabases();
// The use count of the subst's database; -1 when it has none.
int32_t ArchiveDatabaseUseCount(const Qub::PString& substName);

// OpenArchiveDatabase below the installation root; null for an empty name.
KestroResourceDatabase* OpenSubstDatabase(const Qub::PString& substName);
void ReleaseSubstDatabase(KestroResourceDatabase* database);

// Keeps a subst's database, and so its mapping, open for a scope: a subst
// such as "base" is mapped only while someone holds it. Nothing for an empty name.
class SubstDatabaseHold {
public:
    explicit SubstDatabaseHold(const Qub::PString& subst) : database_(OpenSubstDatabase(subst)) {}
    ~SubstDatabaseHold() { ReleaseSubstDatabase(database_); }
    SubstDatabaseHold(const SubstDatabaseHold&) = delete;
    SubstDatabaseHold& operator=(const SubstDatabaseHold&) = delete;

private:
    KestroResourceDatabase* database_;
};
