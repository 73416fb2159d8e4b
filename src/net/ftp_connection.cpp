/*
 * Runs the FTP dialogue on the control connection and copies a remote file into a local one. Login
 * comes first; Retrieve then sends its opening commands in one go, reads their replies in order,
 * opens the data connection and hands the byte copying to Transfer. Replies pass through
 * ReadReplyOf, which leaves the line it accepted in replyLine_, where ReplyNumber and PassivePort
 * pick out the size and the port. The data transport is the state shared with a thread that calls
 * Close, so it is set, closed and deleted under lock_.
 */
#include "net/ftp_connection.h"

#include <algorithm>
#include <cstring>

#include "engine/file.h"
#include "engine/qstring.h"

namespace {

constexpr int64_t kTransferBlock = 16384;
// A multi-line reply longer than this is not an answer we can use.
constexpr int kMaxReplyLines = 1000;

// An argument that would end its command line early is never sent.
bool IsSafeArgument(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FTPConnection::~FTPConnection() { DropDataTransport(); }

void FTPConnection::DropDataTransport() {
    Qub::SingleLock hold(lock_);
    // Deleting null does nothing, so Retrieve may come here twice on success and the destructor
    // once more.
    delete dataTransport_;
    dataTransport_ = nullptr;
}

void FTPConnection::Close() {
    {
        Qub::SingleLock hold(lock_);
        if (transport_) transport_->Close();
    }
    Qub::SingleLock hold(lock_);
    // Only closes: the object stays for DropDataTransport to delete, as Transfer may still be
    // reading from it.
    if (dataTransport_) dataTransport_->Close();
}

bool FTPConnection::ReadReply(int code) { return ReadReplyOf({code}); }

bool FTPConnection::ReadReplyOf(std::initializer_list<int> codes) {
    if (!ReadLine(replyLine_) || std::strlen(replyLine_) < 4) return false;
    std::string_view start(replyLine_, 4);
    for (int code : codes) {
        std::string key = Qub::Format("%d ", code);
        if (start == key) return true;
        if (start != Qub::Format("%d-", code)) continue;
        for (int lines = 0; lines < kMaxReplyLines; ++lines) {
            if (!ReadLine(replyLine_)) return false;
            if (std::strncmp(replyLine_, key.c_str(), 4) == 0) return true;
        }
        return false;
    }
    return false;
}

int64_t FTPConnection::ReplyNumber() const {
    const char* p = replyLine_ + std::min<size_t>(4, std::strlen(replyLine_));
    while (*p == ' ' || *p == '\t') ++p;
    if (!IsDigit(*p)) return -1;
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Stops while another digit still fits: value * 10 + 9 cannot overflow after this check.
        if (value > INT64_MAX / 10 - 10) return -1;
    }
    return value;
}

uint16_t FTPConnection::PassivePort() const {
    const char* p = replyLine_ + std::min<size_t>(4, std::strlen(replyLine_));
    while (*p && !IsDigit(*p)) ++p;
    // Of (10,0,0,5,19,137) the first four numbers, the host, are passed over; 19 and 137 then give
    // 19 * 256 + 137 = 5001.
    for (int commas = 0; commas < 4; ++commas) {
        p = std::strchr(p, ',');
        if (!p) return 0;
        ++p;
    }
    auto number = [&p](int& out) {
        if (!IsDigit(*p)) return false;
        out = 0;
        // The mask keeps a long run of digits from overflowing int.
        for (; IsDigit(*p); ++p) out = (out * 10 + (*p - '0')) & 0xFFFF;
        return true;
    };
    int p1 = 0, p2 = 0;
    if (!number(p1) || *p++ != ',' || !number(p2)) return 0;
    return static_cast<uint16_t>((p1 & 255) * 256 + (p2 & 255));
}

bool FTPConnection::Login(const std::string& user, const std::string& password) {
    if (!IsSafeArgument(user) || !IsSafeArgument(password)) return false;
    Send("user %s\r\n", user.c_str());
    if (!ReadReply(220) || !ReadReply(331)) return false;
    Send("pass %s\r\n", password.c_str());
    if (!ReadReply(230)) return false;
    loginUser_ = user;
    loginPassword_ = password;
    return true;
}

bool FTPConnection::Retrieve(int64_t offset, const std::string& remotePath, const std::string& localPath) {
    received = offset;
    responseLength = 0;
    if (!transport_ || !IsSafeArgument(remotePath)) return false;
    Qub::File file;
    if (!file.Open(localPath, offset != 0 ? Qub::File::kAppend : Qub::File::kCreate)) return false;
    bool ok = [&] {
        if (!SendBytes(Qub::Format("type i\r\npasv\r\nsize %s\r\n", remotePath.c_str()))) return false;
        if (!ReadReply(200) || !ReadReply(227)) return false;
        uint16_t port = PassivePort();
        if (port == 0) return false;
        NetTransport* data = transport_->OpenSecondConnection(port);
        {
            // Connecting happens outside the lock, so Close can still shut the control connection
            // meanwhile.
            Qub::SingleLock hold(lock_);
            dataTransport_ = data;
        }
        if (!data || data->Error() != kTransportOk) return false;
        if (!ReadReply(213)) return false;
        int64_t size = ReplyNumber();
        if (size >= 0) {
            responseLength = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
            // Nothing was asked for after the size, so there is no 226 to read.
            if (offset == size) return true;
            // A local part longer than the remote file is no part of it: the
            // file is fetched anew.
            if (offset > size) {
                file.Close();
                if (!file.Open(localPath, Qub::File::kCreate)) return false;
                offset = 0;
                received = 0;
            }
        }
        if (offset != 0 && (!Send("rest %lld\r\n", static_cast<long long>(offset)) || !ReadReply(350))) return false;
        // The transfer starts with 150, or with 125 on a data connection already open.
        if (!Send("retr %s\r\n", remotePath.c_str()) || !ReadReplyOf({150, 125})) return false;
        if (!Transfer(file, offset, size)) return false;
        // Transfer stops at a known size without reading the end of the stream, so the data
        // connection is closed here before the final reply is awaited.
        DropDataTransport();
        return ReadReply(226);
    }();
    DropDataTransport();
    // Flush comes first so that a failed transfer's bytes are written out too, for a later resume
    // from them.
    ok = file.Flush() && ok;
    file.Close();
    return ok;
}

bool FTPConnection::Transfer(Qub::File& file, int64_t offset, int64_t size) {
    char block[kTransferBlock];
    int64_t position = offset;
    while (size < 0 || position < size) {
        // Never asks past the size: with offset 1000 and size 20000, a full first read of 16384
        // leaves 2616 for the next.
        size_t want = static_cast<size_t>(size < 0 ? kTransferBlock : std::min(size - position, kTransferBlock));
        int n = dataTransport_->Read(block, want);
        if (n <= 0) return n == 0 && size < 0;  // only an unknown size may end with the stream
        if (file.Write(block, static_cast<size_t>(n)) != static_cast<size_t>(n)) return false;
        received += n;
        position += n;
    }
    return true;
}

void FTPConnection::CheckAlive() {
    if (!Send("PWD\r\n") || !ReadReply(257)) broken_ = true;
}
