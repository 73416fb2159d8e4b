// A kernel object that the processes of one user on this machine share under
// a name text of any length: the common part of the named mutex and the
// shared memory. It lives while any process has it open; one left behind by
// processes that died is found unused by the next opener and made fresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Qub {

class NamedObject {
public:
    NamedObject() = default;
    ~NamedObject() { Close(); }
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    // Opens the object of that kind ("mutex", "memory") and name with dataSize
    // bytes of data, making it, with zeroed data, when no process has it open.
    // existedBefore tells whether another handle had it open. onOpen, when
    // given, runs with that answer before any other process can open it.
    // False on failure (no shared-memory folder, an object of another user, or
    // another name that hashes alike).
    bool Open(const char* kind, const std::string& name, uint64_t dataSize, bool* existedBefore,
              const std::function<void(bool existedBefore)>& onOpen = {});
    // The object is removed from the system when this was its last handle.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    int Descriptor() const { return fd_; }
    // Offset of the data in the object, a multiple of the page size.
    uint64_t DataOffset() const { return dataOffset_; }
    // True when the process of that id has this object open.
    bool IsOpenIn(int32_t processId) const;

    // The object's one lock for its user, shared by the processes; it is
    // freed when its holder closes the object or dies. wait false makes one attempt.
    bool LockUserByte(bool wait);
    void UnlockUserByte();

    // The system name under which the object of that kind and name lives.
    static std::string SystemName(const char* kind, const std::string& name);

private:
    bool OpenOnce(const std::string& systemName, const std::string& name, uint64_t dataSize, bool* existedBefore,
                  const std::function<void(bool)>& onOpen, bool* retry);
    bool OtherHandlesExist() const;

    int fd_ = -1;
    uint64_t dataOffset_ = 0;
    std::string systemName_;
};

}  // namespace Qub
