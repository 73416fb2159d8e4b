// The text form of a configuration tree (config.txt): one tag per line, the
// value from column 40, containers in braces, UTF-8 with a byte-order mark.
// Files without the mark are read as code page 1252.
#pragma once

#include <string>
#include <string_view>

#include "base/stream.h"
#include "config/byte_sink.h"
#include "config/soup.h"

// Writes the tree; a null soup writes nothing at all. Children are written by
// position. False with the reason in error when the tree nests beyond the
// depth limit or a write fails.
bool WriteSoupText(const SoupHandle& soup, ByteSink& sink, std::string* error);
bool WriteSoupText(const SoupHandle& soup, TStream& stream, std::string* error);

// Clears the handle and fills it from the text: UTF-8 when it begins with the
// byte-order mark or knownUtf8 is set, else code page 1252. Malformed text
// yields the tags recognised; only nesting beyond the depth limit is refused
// (false, the reason in error, the handle null).
bool ParseSoupText(SoupHandle& soup, std::string_view text, bool knownUtf8, std::string* error);
// The same over the rest of a stream.
bool ParseSoupText(SoupHandle& soup, TStream& stream, bool knownUtf8, std::string* error);

// A tag name as the text form writes it: bytes of at most 0x20 or of 0x80 and
// above, '}' and a leading '{' become '_'; A-Z are lower-cased; at most 1,024
// bytes; the empty name becomes "_".
std::string NormaliseTagName(std::string_view name);
