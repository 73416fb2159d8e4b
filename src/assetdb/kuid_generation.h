// New KUIDs in the user's range: a per-user counter, the base KUID, kept as
// the tag "base-kuid" of the user's settings file "settings/kuid.txt" below
// the KUID settings root; each new KUID takes the next content id after the
// base that no indexed or obsoleted asset has.
#pragma once

#include <cstdint>
#include <string>

#include "base/kuid.h"
#include "base/results_log.h"
#include "config/soup.h"
#include "engine/qstring.h"

// The settings file's state. A file that exists but cannot be read, or whose
// base-kuid is no valid KUID, is never written over: generation then fails
// and says why, so that the user's own file is not lost.
class PymKuidSettings {
public:
    // Reads root/settings/kuid.txt; a missing file or one without base-kuid
    // gives the null base. The current user id becomes the base's user id
    // unless the base is null or its user id is -2.
    void Load(const std::string& root);
    // A null KUID, or a file that may not be written over, is refused (false,
    // nothing changes). Else the KUID becomes the base and its user id the
    // current one, and the file is written with it (the file's other tags
    // kept); the result of that write, and why it failed in why when given.
    bool Save(const KUID& kuid, std::string* why = nullptr);
    // -1 when the base is null or its user id lies in -9..0, else that user
    // id; first makes a fresh base when the base belongs to another user.
    int32_t GetUserId();
    // The next free KUID, stored as the base; only handed out once the file
    // holds it. The null KUID when none can be given out or the file cannot
    // be written (the base then stays as it was); the reason then goes to the
    // log when one is given. The caller holds a guard of the
    // database, whose index and obsoletes table tell which KUIDs are taken.
    KUID Generate(ResultsLog* log);

    const KUID& BaseKuid() const { return base_; }
    const std::string& FilePath() const { return path_; }

private:
    // A fresh base (content id 1000) for the current user id when the base
    // belongs to another user.
    void Synchronise();

    std::string path_ = "-foobar-/settings/kuid.txt";
    KUID base_;
    int32_t currentUser_ = -2;
    SoupHandle file_;          // the tags read from the file
    Qub::String unusable_;     // why the file may not be written over; empty when it may
};

// The process-wide settings, under their own lock; the database guard, when
// one is needed, is taken before that lock.
// Reads the file below the KUID settings root (PymGetKuidSettingsRoot).
void PymLoadBaseKuid();
bool PymSaveBaseKuid(const KUID& kuid);
int32_t PymGetUserId();
// Under a read guard of the database, the next free KUID; see Generate.
KUID PymGenerateKuid(ResultsLog* log);
