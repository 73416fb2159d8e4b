// The user's KUID settings ("settings/kuid.txt" below the settings root) and
// the free-space test of the volumes the database writes to.
#pragma once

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
