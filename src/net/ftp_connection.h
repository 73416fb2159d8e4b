// FTPConnection: fetches one file at a time from an FTP server in binary
// mode over a passive data connection, resuming a partial local file with
// REST. The control connection is the connection's transport; connections
// are logged in once and kept for reuse by the download manager.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "net/net_connection.h"

namespace Qub {
class File;
}

class FTPConnection : public NetConnection {
public:
    FTPConnection() = default;
    ~FTPConnection() override;

    // Sends the user name, reads the greeting and the password request, sends
    // the password; true on the server's 230. Keeps the credentials on success.
    bool Login(const std::string& user, const std::string& password);
    // True when the next reply carries the three-digit code; a multi-line
    // reply ("code-" ... "code ") counts as one.
    bool ReadReply(int code);
    // The remote file into the local one, appended after the offset bytes
    // already there (0: a new file); a local part longer than the remote
    // file is replaced by the whole file. True when the file is complete.
    bool Retrieve(int64_t offset, const std::string& remotePath, const std::string& localPath);
    // The probe before a pooled connection is reused: marks it broken when
    // the server does not answer.
    void CheckAlive();
    // Closes the control and the data connection, sending nothing; used to
    // abort a transfer from another thread. The connection is unusable afterwards.
    void Close() override;

    const char* ReplyLine() const { return replyLine_; }
    bool IsBroken() const { return broken_; }
    const std::string& LoginUser() const { return loginUser_; }
    const std::string& LoginPassword() const { return loginPassword_; }

private:
    // ReadReply for a reply that may carry any of the codes.
    bool ReadReplyOf(std::initializer_list<int> codes);
    // The number after the reply's code; -1 when there is none.
    int64_t ReplyNumber() const;
    // The data port of a PASV reply; 0 when there is none.
    uint16_t PassivePort() const;
    bool Transfer(Qub::File& file, int64_t offset, int64_t size);
    void DropDataTransport();

    NetTransport* dataTransport_ = nullptr;  // of the running transfer; owned
    char replyLine_[kLineCapacity] = {};
    bool broken_ = false;
    std::string loginUser_;
    std::string loginPassword_;
};
