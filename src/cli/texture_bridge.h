// Lends the asset database the texture conversion, which lies above it.
#pragma once

// Registers the conversion with the database; start-up calls it once.
void PymRegisterTextureServices();
