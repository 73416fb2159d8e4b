// The engine's exception base: a source file, a line and a reason.
#pragma once

#include <exception>
#include <string>

namespace Qub {

class Exception : public std::exception {
public:
    Exception(std::string file, int line, std::string reason)
        : file_(std::move(file)), line_(line), reason_(std::move(reason)) {}
    virtual const char* Kind() const { return "Exception"; }
    virtual bool IsHardwareException() const { return false; }
    // "<file>(<line>): <reason>"
    std::string Description() const { return file_ + "(" + std::to_string(line_) + "): " + reason_; }
    const std::string& Reason() const { return reason_; }
    const std::string& File() const { return file_; }
    int Line() const { return line_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string file_;
    int line_;
    std::string reason_;
};

}  // namespace Qub
