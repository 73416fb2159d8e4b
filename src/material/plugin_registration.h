// The program as a plug-in module of the engine: its material plug-ins and
// resource types.
#pragma once

// Enters the seven material plug-in types and the five resource types in
// the engine's plug-in system, in their fixed order.
void RegisterPlugins();
