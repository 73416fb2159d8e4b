// AuthorTable: author names by the user id of a KUID, kept in the asset
// index file. One table per process, filled when the index file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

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
    // user id takes that id over. False, adding nothing, for a record that a
    // table never holds: other id -1, or an empty name with user id -1.
    bool Add(const Qub::PString& name, int32_t otherId, int32_t userId);
    // The record last added for the user id, or null.
    const Record* FindByUserId(int32_t userId) const;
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
    std::unordered_map<int32_t, const Record*> byUserId_;
};

// The process-wide table.
AuthorTable& PymAuthorTable();

// The process-wide table's name for the user id (AuthorTable::Name).
Qub::PString AuthorName(int32_t userId);
// Stores AuthorName of the user id; true when it is not empty.
bool PymGetAuthorName(int32_t userId, Qub::PString& out);
