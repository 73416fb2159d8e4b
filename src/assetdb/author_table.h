// AuthorTable: author names by the user id of a KUID, kept in the asset
// index file, and the records found again by their other id or their name.
// One table per process, filled when the index file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/dynamic_array.h"
#include "engine/pstring.h"

class TStream;

class AuthorTable {
public:
    struct Record {
        Qub::PString name;  // lower case
        int32_t otherId;
        int32_t userId;
    };

    // Appends a record with its name lower-cased; a later record of the same
    // user id, other id or name takes that key over (the list keeps both).
    // False, adding nothing, for a record that a table never holds: other id
    // -1, or an empty name with user id -1.
    bool Add(const Qub::PString& name, int32_t otherId, int32_t userId);
    // The record last added with the key, or null. Names match without
    // regard to case, as they are stored in lower case.
    const Record* FindByUserId(int32_t userId) const;
    const Record* FindByOtherId(int32_t otherId) const;
    const Record* FindByName(std::string_view name) const;
    // "-" for 0, "unknown" for -2, the maker's name for other negative ids,
    // the stored name, or "#<id>" for an id the table does not hold.
    Qub::PString Name(int32_t userId) const;
    void Clear();
    size_t Count() const { return records_.Count(); }

    // The table's section of the asset index file. Read replaces the table;
    // a damaged section fails and leaves it empty.
    bool Read(TStream& stream);
    void Write(TStream& stream) const;

    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const Record& record : records_) visit(record);
    }

private:
    Qub::DynamicArray<Record> records_;
    std::map<int32_t, const Record*> byUserId_;
    std::map<int32_t, const Record*> byOtherId_;
    std::map<std::string, const Record*, std::less<>> byName_;
};

// The process-wide table.
AuthorTable& PymAuthorTable();

// The process-wide table's name for the user id (AuthorTable::Name).
Qub::PString AuthorName(int32_t userId);
// Stores AuthorName of the user id; true when it is not empty.
bool PymGetAuthorName(int32_t userId, Qub::PString& out);
