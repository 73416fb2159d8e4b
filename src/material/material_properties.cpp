/*
 * Reads and adds one named number per chunk, with the name built on first use and shared by all
 * three functions.
 */
#include "material/material_properties.h"

const Qub::PString& RustAgeProperty() {
    static const Qub::PString name("RustAge");
    return name;
}

float ChunkRustAge(const Qub::GeometryChunk& chunk) {
    float age = 0;
    return chunk.GetChunkProperty(RustAgeProperty(), age) ? age : 0.0f;
}

void AddRustAge(Qub::GeometryChunk& chunk) {
    // Zero is written only after a successful add, so a refused add leaves a stored age alone.
    if (chunk.AddChunkProperty(RustAgeProperty())) chunk.SetChunkProperty(RustAgeProperty(), 0);
}
