#pragma once

// The help text; every line ends with a line feed.
extern const char kHelpText[];
