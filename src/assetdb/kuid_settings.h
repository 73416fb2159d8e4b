// The user's KUID settings ("settings/kuid.txt" below the settings root) and
// the free-space test of the volumes the database writes to.
#pragma once

#include <cstdint>
#include <string>

// Stores the folder below which "settings/kuid.txt" lies and reads the base
// KUID from it (PymLoadBaseKuid); start-up passes the user's data folder (the
// installation root).
void PymSetKuidSettingsRoot(const std::string& path);
// The settings root, or the placeholder folder "-foobar-" while none was set. True.
bool PymGetKuidSettingsRoot(std::string& path);

// At least 50 MiB are available to the caller on the volume of the folder;
// false when fewer are, or when the volume cannot be asked.
bool PymHasFreeDiskSpace(const std::string& folder);

// The bytes available to the caller on the volume of the folder, through the
// query in use; false when the volume cannot be asked.
bool PymFreeDiskBytes(const std::string& folder, uint64_t& bytes);
using PymFreeSpaceQuery = bool (*)(const std::string& folder, uint64_t& bytes);
// The query that every free-space test uses from now on (tests set the answer
// with it); null restores the volume's own.
void PymSetFreeSpaceQuery(PymFreeSpaceQuery query);
