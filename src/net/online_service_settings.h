// Settings the online content service's clients share: the service's web
// host, and the asset database's clock that their retry and spacing rules
// read. Nothing in this program changes either: the clock reads 0, and the
// host is only contacted once a download manager exists, which this program
// never creates.
#pragma once

#include <string>

// The host (with ":port" when it needs one) of the service's web scripts.
std::string OnlineServiceHost();
void SetOnlineServiceHost(const std::string& host);

// Seconds that the asset database and its users read as now.
float PymDatabaseClock();
void PymSetDatabaseClock(float seconds);
