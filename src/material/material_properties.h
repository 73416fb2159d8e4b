// Names of the chunk properties the program's materials read.
#pragma once

#include "engine/geometry_chunk.h"
#include "engine/pstring.h"

// "RustAge": a chunk's age from 0 (new) to 1 (fully rusted); the gloss
// materials fade their gloss or reflection with it.
const Qub::PString& RustAgeProperty();
// The chunk's RustAge, 0 when it has none.
float ChunkRustAge(const Qub::GeometryChunk& chunk);
// Adds RustAge to a chunk that lacks it, with the value 0.
void AddRustAge(Qub::GeometryChunk& chunk);
