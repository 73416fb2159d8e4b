// The network side of the asset database's online services.
#pragma once

// Registers the services with the asset database and starts the
// download-service client (program start, before the database opens).
void PymRegisterNetServices();
