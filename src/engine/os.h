// The engine's OS object: the window title and the option text the program
// starts the engine with. There is no window on this platform; the object
// only holds the options for the log, the resource system and the renderer.
#pragma once

#include <string>

#include "engine/options.h"

namespace Qub {

class OS {
public:
    OS(std::string title, const std::string& optionText) : title_(std::move(title)), options_(optionText) {}
    bool Init() { return true; }
    Options& GetOptions() { return options_; }
    const Options& GetOptions() const { return options_; }
    const std::string& Title() const { return title_; }
    // The renderer chosen by the options: true for the null renderer.
    bool NullRender() const { return options_.Has("NullRender"); }

private:
    std::string title_;
    Options options_;
};

}  // namespace Qub
