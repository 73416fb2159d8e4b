// The engine's option text ("-NullRender -LogFile=/dev/null ...") as
// name/value pairs; names compare without regard to case.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Qub {

class Options {
public:
    Options() = default;
    explicit Options(const std::string& text) { Parse(text); }
    void Parse(const std::string& text);
    // Names the application the options belong to.
    void Init(const std::string& application, const std::string& extra);

    bool Has(const std::string& name) const;
    // The value after "name=", or fallback.
    std::string Get(const std::string& name, const std::string& fallback = std::string()) const;
    const std::string& Application() const { return application_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::string application_;
};

}  // namespace Qub
