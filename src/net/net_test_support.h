// Test helpers of the network tests (header only, included by *_test.cpp
// and *_fuzz.cpp): a transport that plays back scripted bytes, servers on
// 127.0.0.1 run by threads of the test process, and a temporary folder.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/socket.h"
#include "engine/thread.h"
#include "net/net_transport.h"

namespace nettest {

// Reads come from a fixed text, at most maxRead bytes per call; writes are
// collected. A second connection hands out the transport set for it.
class ScriptedTransport : public NetTransport {
public:
    explicit ScriptedTransport(std::string input, size_t maxRead = SIZE_MAX)
        : input_(std::move(input)), maxRead_(maxRead) {}

    // Takes its bytes from Peek and is the one place that moves the position. It fails after
    // Close, but another code set by SetError does not stop it.
    int Read(void* buffer, size_t size) override {
        if (error_ == kTransportClosed) return -1;
        int n = Peek(buffer, size);
        if (n > 0) position_ += static_cast<size_t>(n);
        return n;
    }
    // Gives the smallest of the size asked for, maxRead and what is left, and 0 at the end of the
    // input. With 10 bytes of input and maxRead 7, successive large reads get 7, 3 and 0.
    int Peek(void* buffer, size_t size) override {
        if (readFails_) return -1;
        size_t n = std::min({size, maxRead_, input_.size() - position_});
        input_.copy(static_cast<char*>(buffer), n, position_);
        return static_cast<int>(n);
    }
    // writesLeft_ counts calls, not bytes, and a negative value means no limit. After
    // FailWritesAfter(1) the first write is collected and brings the count to 0, and the next
    // returns -1.
    int Write(const void* data, size_t length) override {
        if (writesLeft_ == 0) return -1;
        if (writesLeft_ > 0) --writesLeft_;
        written_.append(static_cast<const char*>(data), length);
        return static_cast<int>(length);
    }
    void Close() override { error_ = kTransportClosed; }
    // Gives up ownership of the prepared transport, so a further call returns null unless
    // SetSecond was called again.
    NetTransport* OpenSecondConnection(uint16_t port) override {
        secondPort_ = port;
        return second_.release();
    }

    const std::string& Written() const { return written_; }
    std::string Unread() const { return input_.substr(position_); }
    void SetError(int32_t error) { error_ = error; }
    void FailReads() { readFails_ = true; }
    // Writes after the next n fail.
    void FailWritesAfter(int n) { writesLeft_ = n; }
    void SetSecond(std::unique_ptr<NetTransport> second) { second_ = std::move(second); }
    uint16_t SecondPort() const { return secondPort_; }

private:
    std::string input_;
    size_t maxRead_;
    size_t position_ = 0;
    std::string written_;
    bool readFails_ = false;
    int writesLeft_ = -1;
    std::unique_ptr<NetTransport> second_;
    uint16_t secondPort_ = 0;
};

// One accepted connection of a LoopbackServer.
class PeerSocket {
public:
    explicit PeerSocket(Qub::Socket::Handle socket) : socket_(socket) {}
    ~PeerSocket() { Qub::Socket::Close(socket_); }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    Qub::Socket::Handle Handle() const { return socket_; }
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            int n = Qub::Socket::Send(socket_, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Bytes up to and including the delimiter; false when the peer ended first.
    bool ReadUntil(const std::string& delimiter, std::string& out) {
        // Reads byte by byte so that whatever follows the delimiter stays in the socket for the
        // next call. The size test has to come first, as the subtraction below would wrap around
        // while out is shorter than the delimiter.
        out.clear();
        char c;
        while (out.size() < delimiter.size() ||
               out.compare(out.size() - delimiter.size(), delimiter.size(), delimiter)) {
            if (Qub::Socket::Receive(socket_, &c, 1, false) != 1) return false;
            out += c;
        }
        return true;
    }
    // One line without its CR LF.
    bool ReadLine(std::string& line) {
        if (!ReadUntil("\r\n", line)) return false;
        line.resize(line.size() - 2);
        return true;
    }
    bool ReadBytes(size_t n, std::string& out) {
        // Sized in advance, so after a failure the part that never arrived holds NUL bytes.
        out.resize(n);
        size_t got = 0;
        while (got < n) {
            int r = Qub::Socket::Receive(socket_, out.data() + got, n - got, false);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    // Waits until the peer has closed its side (or the time-out passed).
    void WaitForPeerClose() {
        char c;
        while (Qub::Socket::Receive(socket_, &c, 1, false) > 0) {
        }
    }
    // Called by the server's destructor from another thread. The handle stays open until this
    // object is destroyed, so its number cannot be given to a new socket while a handler still
    // uses it.
    void Shutdown() { Qub::Socket::Shutdown(socket_); }

private:
    Qub::Socket::Handle socket_;
};

// Listens on 127.0.0.1, on a port the system picks, and runs the handler on
// a thread of its own for each connection it accepts. The destructor stops
// accepting, ends every open connection and waits for the handlers.
class LoopbackServer {
public:
    using Handler = std::function<void(PeerSocket&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 16);
        port_ = Qub::Socket::LocalPort(listener_);
        // Started last, because the loop uses listener_ as soon as it runs.
        acceptor_ = std::make_unique<Qub::Thread>([this] { AcceptLoop(); });
    }
    ~LoopbackServer() {
        // The order matters. Once the acceptor has ended, no new handler can be added. The open
        // peers are then shut down, so that handlers waiting for data return. The threads are
        // moved out and waited for without the mutex, since each handler needs it to remove its
        // peer and would otherwise block forever. The listener is closed when no thread uses it
        // any more.
        stop_ = true;
        acceptor_.reset();
        std::vector<std::unique_ptr<Qub::Thread>> handlers;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            for (PeerSocket* peer : open_) peer->Shutdown();
            handlers.swap(handlers_);
        }
        handlers.clear();
        Qub::Socket::Close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool IsListening() const { return listener_ != Qub::Socket::kInvalid && port_ != 0; }
    uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

private:
    void AcceptLoop() {
        while (!stop_) {
            // Comes back without a socket when nobody connects for a while, which lets the loop
            // look at stop_ again.
            Qub::Socket::Handle socket = Qub::Socket::Accept(listener_, 20);
            if (socket == Qub::Socket::kInvalid) continue;
            ++accepted_;
            std::lock_guard<std::mutex> hold(mutex_);
            handlers_.push_back(std::make_unique<Qub::Thread>([this, socket] {
                PeerSocket peer(socket);
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    // Checked under the mutex, so no peer is missed: either it is in open_ before
                    // the destructor goes through the list, or it sees stop_ here and leaves. The
                    // socket is closed in both cases, as peer already owns it.
                    if (stop_) return;
                    open_.push_back(&peer);
                }
                handler_(peer);
                // The entry has to go before peer is destroyed at the end of this function, or
                // open_ would keep a pointer into a finished thread's stack.
                std::lock_guard<std::mutex> hold(mutex_);
                open_.erase(std::find(open_.begin(), open_.end(), &peer));
            }));
        }
    }

    Handler handler_;
    Qub::Socket::Handle listener_ = Qub::Socket::kInvalid;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<PeerSocket*> open_;
    // Finished threads stay here until the server is destroyed.
    std::vector<std::unique_ptr<Qub::Thread>> handlers_;
    std::unique_ptr<Qub::Thread> acceptor_;
};

// An HTTP request as a test server reads it: the header block, then a body
// of the length its Content-length announces.
struct HttpRequest {
    std::string header;
    std::string body;

    std::string RequestLine() const { return header.substr(0, header.find("\r\n")); }
};

// Line ends before the request line (a client's keep-alive probe) are skipped.
inline bool ReadHttpRequest(PeerSocket& peer, HttpRequest& request) {
    // Starts as a line end so that the loop reads at least once. The first other byte already
    // belongs to the request line and is put back in front of the header below.
    char c = '\r';
    while (c == '\r' || c == '\n')
        if (Qub::Socket::Receive(peer.Handle(), &c, 1, false) != 1) return false;
    if (!peer.ReadUntil("\r\n\r\n", request.header)) return false;
    request.header.insert(request.header.begin(), c);
    // The search runs on a lower-case copy, so any spelling of the field name is found while
    // request.header stays as sent. The name with its colon and blank is 16 characters long, and
    // the number ends at the CR.
    std::string lower = request.header;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = lower.find("content-length: ");
    request.body.clear();
    if (at == std::string::npos) return true;
    return peer.ReadBytes(std::stoul(lower.substr(at + 16)), request.body);
}

// Each line in headers must bring its own CR LF, because the blank line that ends the header block
// is added directly behind them.
inline std::string HttpResponse(const std::string& status, const std::string& body,
                                const std::string& headers = std::string()) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
           body;
}

// An FTP server on 127.0.0.1 with passive data connections: it knows the
// files and the users given, and records every command it receives.
class FtpServer {
public:
    FtpServer() : server_([this](PeerSocket& peer) { Serve(peer); }) {}

    void AddFile(const std::string& path, const std::string& content) {
        std::lock_guard<std::mutex> hold(mutex_);
        files_[path] = content;
    }
    void AddUser(const std::string& user, const std::string& password) {
        std::lock_guard<std::mutex> hold(mutex_);
        users_[user] = password;
    }
    // The data connection of a transfer ends after this many bytes.
    void CutTransfersAfter(size_t bytes) { cutAfter_ = bytes; }
    uint16_t Port() const { return server_.Port(); }
    int Connections() const { return server_.Accepted(); }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> hold(mutex_);
        return commands_;
    }
    int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& c : Commands()) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

private:
    void Serve(PeerSocket& peer) {
        // A reply in two lines: "220-" announces that more follows and "220 " ends it, so a client
        // has to read past the first.
        peer.Send("220-Welcome\r\n220 ready\r\n");
        std::string user, line;
        int64_t offset = 0;
        Qub::Socket::Handle data = Qub::Socket::kInvalid;
        while (peer.ReadLine(line)) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                commands_.push_back(line);
            }
            // Verbs are compared exactly as sent, in lower case except for PWD; "RETR" would get
            // the 500 reply.
            std::string verb = line.substr(0, line.find(' '));
            std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
            std::string reply;
            if (verb == "user") {
                user = argument;
                reply = "331 password please";
            } else if (verb == "pass") {
                std::lock_guard<std::mutex> hold(mutex_);
                auto it = users_.find(user);
                reply = it != users_.end() && it->second == argument ? "230 logged in" : "530 refused";
            } else if (verb == "type") {
                reply = "200 binary";
            } else if (verb == "pasv") {
                Qub::Socket::Close(data);
                data = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 1);
                // The port travels as two numbers, high byte first: 50000 is sent as 195,80, since
                // 195 * 256 + 80 = 50000.
                uint16_t port = Qub::Socket::LocalPort(data);
                // The address part is not where the client should go: it uses the control host.
                reply = "227 Entering Passive Mode (10,0,0,5," + std::to_string(port / 256) + "," +
                        std::to_string(port % 256) + ")";
            } else if (verb == "size") {
                std::string content;
                reply = Find(argument, content) ? "213 " + std::to_string(content.size()) : "550 no such file";
            } else if (verb == "rest") {
                offset = std::stoll(argument);
                reply = "350 restarting";
            } else if (verb == "retr") {
                std::string content;
                if (!Find(argument, content)) {
                    reply = "550 no such file";
                } else {
                    peer.Send("150 opening\r\n");
                    // The client has to connect to the port from its last pasv. This socket closes
                    // at the end of the block, before the 226 goes out, and that close tells the
                    // client where the data ends.
                    PeerSocket transfer(Qub::Socket::Accept(data, 5000));
                    // An offset beyond the end gives an empty transfer; without the limit substr
                    // would throw. The cut below counts from the offset, not from the start of the
                    // file.
                    std::string part = content.substr(std::min<size_t>(offset, content.size()));
                    if (part.size() > cutAfter_) part.resize(cutAfter_);
                    transfer.Send(part);
                    // A restart offset serves one transfer. The reply is 226 after a cut as well,
                    // so it gives the client no sign of the missing bytes.
                    offset = 0;
                    reply = "226 done";
                }
            } else if (verb == "PWD") {
                reply = "257 \"/\"";
            } else {
                reply = "500 unknown";
            }
            peer.Send(reply + "\r\n");
        }
        Qub::Socket::Close(data);
    }
    // Copies the content under the lock, so a slow transfer does not hold up AddFile or other
    // sessions.
    bool Find(const std::string& path, std::string& content) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = files_.find(path);
        if (it == files_.end()) return false;
        content = it->second;
        return true;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> users_;
    std::vector<std::string> commands_;
    std::atomic<size_t> cutAfter_{SIZE_MAX};
    // Declared last so that it is built after the members Serve uses and destroyed before them.
    // Its destructor waits for the sessions, which may still lock mutex_ or read the maps.
    LoopbackServer server_;
};

// A folder of its own below the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        // The counter separates folders within one process and the process id separates processes.
        // Ids are used again over time, so remains under the same name are removed first.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("kestro_net_" + std::to_string(Qub::Thread::GetProcessId()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // With an error code remove_all reports failures without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        // The unnamed stream is destroyed at the end of this statement, so the file is written out
        // and closed before its path is returned.
        std::ofstream(File(name), std::ios::binary) << bytes;
        return File(name);
    }
    std::string Read(const std::string& name) const { return ReadFile(File(name)); }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened gives an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
};

}  // namespace nettest
