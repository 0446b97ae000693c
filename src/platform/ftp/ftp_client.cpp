/*
 * Runs an FTP client session over blocking-style calls built on non-blocking sockets, poll and
 * deadlines. Each public method checks that the client was started where that matters, then hands
 * over to Impl, which owns the control connection, the listener and the data connection. A
 * transfer announces a local port to the server, waits for the server to connect to it, reads the
 * data and lastly reads one final reply on the control connection. That final reply is a debt
 * tracked by transferOpen: it must be read before the next command, or it would be taken for that
 * command's answer. Failures that leave the reply sequence in doubt close the whole session, and a
 * new Logon is then needed.
 */
#include "platform/ftp/ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "platform/files/replacing_file.h"
#include "platform/ftp/ftp_reply.h"
#include "platform/ftp/rate_floor.h"

namespace platform {
namespace ftp {

const char* StatusText(FtpStatus status) {
    switch (status) {
        case FtpStatus::Ok: return "ok";
        case FtpStatus::NotStarted: return "client not started";
        case FtpStatus::InvalidArgument: return "invalid argument";
        case FtpStatus::NotConnected: return "not connected";
        case FtpStatus::EndOfData: return "end of data";
        case FtpStatus::AlreadyStarted: return "client already started";
        case FtpStatus::ConnectFailed: return "connection failed";
        case FtpStatus::TimedOut: return "timed out";
        case FtpStatus::ConnectionLost: return "connection lost";
        case FtpStatus::Refused: return "refused by the server";
        case FtpStatus::ProtocolError: return "protocol error";
        case FtpStatus::DataConnectionFailed: return "data connection failed";
        case FtpStatus::LocalFileError: return "local file error";
        case FtpStatus::TooSlow: return "transfer too slow";
    }
    return "unknown";
}

namespace {

using Clock = std::chrono::steady_clock;

// One owner of a file descriptor (socket or file).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Closes the descriptor held so far before taking over the other one. Without the self check,
    // a move onto itself would close the descriptor and lose it.
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Returns false when close reports an error (meaningful for written files).
    bool Close() {
        // An empty owner counts as closed without error, so Close may be called repeatedly and on
        // sockets that were never opened.
        if (fd_ < 0) return true;
        int rc = ::close(fd_);
        // Cleared even when close reports an error: Linux has released the number by then, and a
        // second close could hit a descriptor opened since.
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_ = -1;
};

// A fixed end point on the steady clock rather than a duration, so a loop of several waits shares
// one time budget and changes of the system time do not matter.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout) : end_(Clock::now() + timeout) {}
    int RemainingMs() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        // Never negative, because poll takes a negative timeout as "wait for ever". The upper cap
        // keeps a long timeout within int.
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }

private:
    Clock::time_point end_;
};

enum class Wait { Ready, TimedOut, Failed };

// Waits until one of the descriptors has one of its events; ready[i] tells which.
Wait WaitAny(pollfd* fds, size_t count, const Deadline& deadline) {
    for (;;) {
        // Worked out anew on each pass, so signals that interrupt poll do not lengthen the wait.
        // With 0 ms left poll still looks once, and a descriptor that is ready is reported as
        // Ready even after the deadline.
        int ms = deadline.RemainingMs();
        int rc = ::poll(fds, count, ms);
        if (rc > 0) return Wait::Ready;
        if (rc == 0) return Wait::TimedOut;
        if (errno != EINTR) return Wait::Failed;
    }
}

// Ready can also mean an error or a hang-up on the descriptor, since poll reports those unasked.
// The callers find out by the socket call they make next.
Wait WaitFor(int fd, short events, const Deadline& deadline) {
    pollfd p{fd, events, 0};
    return WaitAny(&p, 1, deadline);
}

bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

Fd NewTcpSocket() {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.valid() && !SetNonBlocking(s.get())) return Fd();
    return s;
}

// Sets out only on success; on the other paths the new socket closes itself and out keeps what it
// had.
FtpStatus ConnectTo(const sockaddr_in& addr, const Deadline& deadline, Fd& out) {
    Fd s = NewTcpSocket();
    if (!s.valid()) return FtpStatus::ConnectFailed;
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // An interrupted connect goes on in the background just like one in progress, so both are
        // waited for in the same way.
        if (errno != EINPROGRESS && errno != EINTR) return FtpStatus::ConnectFailed;
        Wait w = WaitFor(s.get(), POLLOUT, deadline);
        if (w == Wait::TimedOut) return FtpStatus::TimedOut;
        if (w == Wait::Failed) return FtpStatus::ConnectFailed;
        int err = 0;
        socklen_t len = sizeof err;
        // Writability says only that the attempt has ended. SO_ERROR tells whether it ended in a
        // connection.
        if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return FtpStatus::ConnectFailed;
        }
    }
    out = std::move(s);
    return FtpStatus::Ok;
}

// Sends everything or fails. The kernel may take only part of the data at a time, and the one
// deadline covers all the parts together. After a failure some of the bytes may already be on
// their way.
FtpStatus SendAll(int fd, const char* data, size_t size, const Deadline& deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Wait w = WaitFor(fd, POLLOUT, deadline);
            if (w == Wait::TimedOut) return FtpStatus::TimedOut;
            if (w == Wait::Failed) return FtpStatus::ConnectionLost;
            continue;
        }
        return FtpStatus::ConnectionLost;
    }
    return FtpStatus::Ok;
}

// Reads what is there (at least one byte) within the deadline; EndOfData when the peer closed.
FtpStatus ReceiveSome(int fd, char* buffer, size_t size, const Deadline& deadline, size_t& got) {
    got = 0;
    for (;;) {
        // Reads first and waits only when nothing is there, so bytes already received are
        // delivered even if the deadline has passed.
        ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return FtpStatus::Ok;
        }
        // A size of 0 would also give 0 here and look like the end of the data, so callers must
        // ask for at least one byte.
        if (n == 0) return FtpStatus::EndOfData;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Wait w = WaitFor(fd, POLLIN, deadline);
            if (w == Wait::TimedOut) return FtpStatus::TimedOut;
            if (w == Wait::Failed) return FtpStatus::ConnectionLost;
            continue;
        }
        return FtpStatus::ConnectionLost;
    }
}

// The local file a transfer is written into: a new version that replaces the file only when the
// transfer completed, so a failed or cut-off transfer keeps what the file held.
class LocalSink {
public:
    bool Open(const std::string& path) { return file_.Open(path, ReplacingFile::Mode::AsNewFile); }
    bool Write(const char* data, size_t size) { return file_.Write(data, size); }
    bool Commit() { return file_.Commit(); }

private:
    ReplacingFile file_;
};

// Ports are left out on purpose: the server's data connection comes from a different port than its
// control connection.
bool SameHost(const sockaddr_in& a, const sockaddr_in& b) { return a.sin_addr.s_addr == b.sin_addr.s_addr; }

}  // namespace

struct FtpClient::Impl {
    explicit Impl(std::chrono::milliseconds t) : timeout(t), rate(t) {}

    std::chrono::milliseconds timeout;
    RateFloor rate;  // of the open transfer
    bool started = false;

    Fd control;
    sockaddr_in serverAddr{};
    sockaddr_in localAddr{};
    char pending[4096];
    // pending[pendingBegin, pendingEnd) holds control bytes received but not yet parsed, such as a
    // second reply that arrived together with the first. poll cannot see these bytes, so
    // AcceptData has to check for them itself.
    size_t pendingBegin = 0;
    size_t pendingEnd = 0;
    ReplyParser parser;
    std::string lastReply;

    Fd listener;
    Fd data;
    bool transferOpen = false;  // a transfer command still owes its final reply
    // Set by Receive when the server has closed the data connection. The descriptor stays open
    // until EndTransfer, so further reads keep answering EndOfData.
    bool dataEnded = false;
    bool finalReceived = false;  // the transfer's final reply came before its data connection
    // Holds a value only while finalReceived is true.
    int finalCode = 0;
    // Both sizes come from the text of the reply that opened the latest transfer. Drop and
    // EndTransfer leave them, so they can still be asked for after the transfer.
    uint32_t announced = 0;
    std::optional<uint64_t> announcedWhole;

    Deadline NewDeadline() const { return Deadline(timeout); }

    // Everything closed without a word to the server.
    void Drop() {
        data.Close();
        listener.Close();
        control.Close();
        transferOpen = false;
        dataEnded = false;
        finalReceived = false;
        // Unparsed bytes and a half-read reply belong to the old connection. Left in place, they
        // would be taken for the greeting of the next one.
        pendingBegin = pendingEnd = 0;
        parser.Reset();
    }

    // A failure that leaves the control connection in an unknown state ends the session.
    FtpStatus Fail(FtpStatus status) {
        // After these the next bytes on the control connection can no longer be matched to a
        // command. Other values, Ok and Refused among them, pass through with the session intact,
        // which is why callers can wrap any status in Fail.
        if (status == FtpStatus::TimedOut || status == FtpStatus::TooSlow || status == FtpStatus::ConnectionLost ||
            status == FtpStatus::ProtocolError || status == FtpStatus::EndOfData) {
            Drop();
            // EndOfData is kept for the normal end of a data connection; a control connection
            // closed by the server is a loss.
            return status == FtpStatus::EndOfData ? FtpStatus::ConnectionLost : status;
        }
        return status;
    }

    // Returns the next whole reply, from bytes left over by an earlier call if they suffice and
    // otherwise from the socket. The deadline is for the whole reply, not for each piece of it, so
    // a server that trickles bytes still times out.
    FtpStatus ReadReply(FtpReply& reply) {
        if (!control.valid()) return FtpStatus::NotConnected;
        Deadline deadline = NewDeadline();
        while (!parser.HasReply()) {
            if (parser.Failed()) return Fail(FtpStatus::ProtocolError);
            if (pendingBegin == pendingEnd) {
                size_t got = 0;
                FtpStatus st = ReceiveSome(control.get(), pending, sizeof pending, deadline, got);
                if (st != FtpStatus::Ok) return Fail(st);
                pendingBegin = 0;
                pendingEnd = got;
            }
            // Feed returns how many bytes it used; what it leaves stays in pending for the next
            // call.
            pendingBegin += parser.Feed(pending + pendingBegin, pendingEnd - pendingBegin);
        }
        reply = parser.Take();
        lastReply = reply.text;
        return FtpStatus::Ok;
    }

    FtpStatus SendLine(const std::string& verb, const std::string& arg) {
        if (!control.valid()) return FtpStatus::NotConnected;
        std::string line;
        // The 3 is for the space, CR and LF: "USER" with "bob" takes 4 + 3 + 3 = 10 bytes.
        line.reserve(verb.size() + arg.size() + 3);  // one buffer, so no stray copy of the text
        line += verb;
        if (!arg.empty()) {
            line += ' ';
            line += arg;
        }
        line += "\r\n";
        FtpStatus st = SendAll(control.get(), line.data(), line.size(), NewDeadline());
        std::fill(line.begin(), line.end(), '\0');  // the line may have held the password
        // Ok passes through unchanged. A timeout ends the session, because part of the line may
        // have been sent and the server would join the next command to it.
        return Fail(st);
    }

    // Sends one command and reads its reply; an open retrieval is ended first.
    FtpStatus Command(const std::string& verb, const std::string& arg, FtpReply& reply) {
        if (!control.valid()) return FtpStatus::NotConnected;
        // The result can be ignored: if ending the transfer cost the session, SendLine finds no
        // control connection and returns NotConnected.
        if (transferOpen) EndTransfer(false);
        FtpStatus st = SendLine(verb, arg);
        if (st != FtpStatus::Ok) return st;
        return ReadReply(reply);
    }

    // Accepts only the listed codes; any other complete reply gives Refused and leaves the session
    // usable.
    FtpStatus Expect(const std::string& verb, const std::string& arg, std::initializer_list<int> codes) {
        FtpReply reply;
        FtpStatus st = Command(verb, arg, reply);
        if (st != FtpStatus::Ok) return st;
        return std::find(codes.begin(), codes.end(), reply.code) != codes.end() ? FtpStatus::Ok
                                                                                 : FtpStatus::Refused;
    }

    // Accepts a whole class of replies by the first digit: 350 / 100 is 3, which is what REST is
    // expected to answer.
    FtpStatus ExpectClass(const std::string& verb, const std::string& arg, int firstDigit) {
        FtpReply reply;
        FtpStatus st = Command(verb, arg, reply);
        if (st != FtpStatus::Ok) return st;
        return reply.code / 100 == firstDigit ? FtpStatus::Ok : FtpStatus::Refused;
    }

    // Closes the data connection and reads the transfer's final reply. strict: only 226 and 250
    // count as success; otherwise any final reply lets the session go on.
    FtpStatus EndTransfer(bool strict) {
        if (!transferOpen) return FtpStatus::NotConnected;
        // Closed before the reply is read: a server still sending would otherwise block on a
        // connection that nobody reads, and its final reply would not come.
        data.Close();
        listener.Close();
        // Cleared before the reply is read, so that a failure below does not leave a transfer that
        // a later command would try to end again.
        transferOpen = false;
        dataEnded = false;
        FtpReply reply;
        // AcceptData has already read this transfer's final reply; waiting for another would run
        // into the timeout.
        if (finalReceived) {
            finalReceived = false;
            reply.code = finalCode;
        } else {
            FtpStatus st = ReadReply(reply);
            if (st != FtpStatus::Ok) return st;
        }
        // A preliminary reply here means that the order of replies is not what this code expects,
        // so the session is ended.
        if (reply.code < 200) return Fail(FtpStatus::ProtocolError);
        if (!strict) return FtpStatus::Ok;
        return reply.code == 226 || reply.code == 250 ? FtpStatus::Ok : FtpStatus::Refused;
    }

    // Opens the port the server will connect to and writes it in the form PORT takes. It must be
    // listening before PORT is sent, since the server may connect as soon as it has the transfer
    // command.
    FtpStatus OpenListener(std::string& portArgument) {
        Fd s = NewTcpSocket();
        if (!s.valid()) return FtpStatus::DataConnectionFailed;
        // Uses the local address of the control connection, which is the one this server is
        // already talking to. Port 0 lets the system choose a free port, and getsockname then
        // tells which.
        sockaddr_in addr = localAddr;
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.get(), 1) != 0 ||
            ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return FtpStatus::DataConnectionFailed;
        }
        const auto* ip = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
        unsigned port = ntohs(addr.sin_port);
        char text[64];
        // The address is already in network order, so its bytes print in the usual order. The port
        // goes out as high and low byte: 50000 becomes 195,80, because 195 * 256 + 80 = 50000.
        std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u", ip[0], ip[1], ip[2], ip[3], port >> 8, port & 0xFF);
        portArgument = text;
        listener = std::move(s);
        return FtpStatus::Ok;
    }

    // Waits for the server's data connection. A failure reply on the control connection first
    // means the server gave up the transfer; a final success reply may overtake the connection of
    // a short transfer and is kept for EndTransfer. Connections from other hosts are turned away.
    FtpStatus AcceptData() {
        Deadline deadline = NewDeadline();
        for (;;) {
            bool replyWaiting = !finalReceived && pendingBegin != pendingEnd;
            // Once the final reply is in, the control socket is no longer polled. A server that
            // closed it would make poll return at once on every pass.
            bool watchControl = !finalReceived && !replyWaiting;
            pollfd fds[2] = {{listener.get(), POLLIN, 0}, {control.get(), POLLIN, 0}};
            // With reply bytes already buffered the listener gets a look without waiting, so a
            // connection that has arrived is accepted before the reply is read. Otherwise both
            // sockets are waited for until the common deadline.
            Wait w = replyWaiting ? WaitAny(fds, 1, Deadline(std::chrono::milliseconds(0)))
                                  : WaitAny(fds, watchControl ? 2 : 1, deadline);
            if (w == Wait::Failed) return Fail(FtpStatus::ConnectionLost);
            if (w == Wait::Ready && fds[0].revents != 0) {
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                Fd s(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!s.valid()) {
                    // The connection went away between poll and accept, or a signal came in
                    // between. The loop waits on with the same deadline.
                    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
                    return Fail(FtpStatus::ConnectionLost);
                }
                // The refused socket is closed as s goes out of scope, and the wait continues
                // without a fresh deadline.
                if (len < sizeof peer || peer.sin_family != AF_INET || !SameHost(peer, serverAddr)) continue;
                data = std::move(s);
                listener.Close();
                // The rate window starts with the connection, so the time the server took to
                // connect does not count against the transfer.
                rate.Restart();
                return FtpStatus::Ok;
            }
            // When a buffered reply was waiting, TimedOut means only that no connection had
            // arrived at that look; the reply is read next.
            if (w == Wait::TimedOut && !replyWaiting) return Fail(FtpStatus::TimedOut);
            if (replyWaiting || (watchControl && fds[1].revents != 0)) {
                FtpReply reply;
                FtpStatus st = ReadReply(reply);
                if (st != FtpStatus::Ok) return st;
                if (reply.code >= 400) {
                    // This failure was the transfer's final reply, so nothing more is owed. Left
                    // set, the flag would make the next command wait for a reply that does not
                    // come. The control connection stays usable.
                    transferOpen = false;
                    listener.Close();
                    return FtpStatus::DataConnectionFailed;
                }
                if (reply.code != 226 && reply.code != 250) return Fail(FtpStatus::ProtocolError);
                finalReceived = true;
                finalCode = reply.code;
            }
        }
    }

    // TYPE, PORT, REST (offset > 0), then the transfer command; returns with the data connection
    // accepted and the transfer's final reply still to come.
    FtpStatus OpenTransfer(const char* type, const std::string& verb, const std::string& arg, int64_t offset) {
        if (!control.valid()) return FtpStatus::NotConnected;
        if (transferOpen) EndTransfer(false);
        FtpStatus st = ExpectClass("TYPE", type, 2);
        if (st != FtpStatus::Ok) return st;
        std::string portArgument;
        st = OpenListener(portArgument);
        if (st != FtpStatus::Ok) return st;
        st = ExpectClass("PORT", portArgument, 2);
        // REST applies to the transfer command that follows it, so it goes last before that
        // command. An offset of 0 or less sends no REST and the transfer starts at the beginning.
        if (st == FtpStatus::Ok && offset > 0) st = ExpectClass("REST", std::to_string(offset), 3);
        if (st == FtpStatus::Ok) st = SendLine(verb, arg);
        FtpReply reply;
        if (st == FtpStatus::Ok) st = ReadReply(reply);
        if (st != FtpStatus::Ok) {
            listener.Close();
            return st;
        }
        if (reply.code != 150 && reply.code != 125) {
            listener.Close();
            // Another 1xx reply leaves the state of the transfer unclear and ends the session. A
            // reply of 200 or above is complete, so only this transfer is refused.
            return reply.code < 200 ? Fail(FtpStatus::ProtocolError) : FtpStatus::Refused;
        }
        announced = ftp::AnnouncedSize(reply.text);
        announcedWhole = ftp::ReadAnnouncedSize(reply.text);
        // From here the server owes a final reply. It is set before AcceptData, which clears it
        // again when that reply turns out to be a failure.
        transferOpen = true;
        dataEnded = false;
        finalReceived = false;
        return AcceptData();
    }

    // Reads what the data connection has within what is left of the rate window; a window that
    // ends below the floor ends the session (TooSlow), so that nothing waits for it again.
    FtpStatus ReceiveData(char* buffer, size_t size, size_t& got) {
        const Clock::time_point start = Clock::now();
        FtpStatus st = ReceiveSome(data.get(), buffer, size, Deadline(rate.WaitBudget()), got);
        // Only the time spent in the read counts. A caller that is slow to store the data or
        // pauses between reads does not make the server look slow.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // Only a successful read is put to the account. EndOfData and ConnectionLost are returned
        // without Fail, because they concern the data connection and the control connection can
        // still deliver the final reply.
        if (st == FtpStatus::TimedOut || (st == FtpStatus::Ok && !rate.Account(waited, got))) {
            return Fail(FtpStatus::TooSlow);
        }
        return st;
    }

    // Writes the whole data connection into the sink, then reads the final reply.
    FtpStatus TransferInto(LocalSink& sink) {
        char buffer[16384];
        for (;;) {
            size_t got = 0;
            FtpStatus st = ReceiveData(buffer, sizeof buffer, got);
            if (st == FtpStatus::EndOfData) break;
            // ReceiveData has already closed the session, so there is no final reply left to read.
            if (st == FtpStatus::TooSlow) return st;
            if (st != FtpStatus::Ok || !sink.Write(buffer, got)) {
                FtpStatus ended = EndTransfer(false);
                // Ok here means that the read worked and the local write failed. A session lost
                // while ending the transfer is reported in preference to the file error, since the
                // caller then has to log on again.
                if (st == FtpStatus::Ok) return ended == FtpStatus::Ok ? FtpStatus::LocalFileError : ended;
                return st == FtpStatus::TimedOut ? Fail(st) : FtpStatus::DataConnectionFailed;
            }
        }
        // The end of the data does not prove that the file is complete, as a server that breaks
        // off also closes the connection. Only 226 or 250 allows the commit below; the earlier
        // returns leave the old file in place.
        FtpStatus st = EndTransfer(true);
        if (st != FtpStatus::Ok) return st;
        return sink.Commit() ? FtpStatus::Ok : FtpStatus::LocalFileError;
    }

    FtpStatus ReadTransferToFile(const char* type, const std::string& verb, const std::string& arg,
                                 const std::string& localPath) {
        if (!started) return FtpStatus::NotStarted;
        // Checked here because SendLine puts the argument into the command line unaltered.
        if (!IsSafeArgument(arg)) return FtpStatus::InvalidArgument;
        if (!control.valid()) return FtpStatus::NotConnected;
        LocalSink sink;
        // Opened before the server is asked for anything, so a local path that cannot be written
        // starts no transfer.
        if (!sink.Open(localPath)) return FtpStatus::LocalFileError;
        FtpStatus st = OpenTransfer(type, verb, arg, 0);
        if (st != FtpStatus::Ok) return st;
        return TransferInto(sink);
    }

    // Tries the host's IPv4 addresses in turn until one connects. One deadline, started after the
    // name lookup, covers all the attempts. With no usable address the result is ConnectFailed.
    FtpStatus Connect(const std::string& host, uint16_t port) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return FtpStatus::ConnectFailed;
        Deadline deadline = NewDeadline();
        FtpStatus st = FtpStatus::ConnectFailed;
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
            sockaddr_in addr;
            std::memcpy(&addr, a->ai_addr, sizeof addr);
            addr.sin_port = htons(port);
            st = ConnectTo(addr, deadline, control);
            if (st == FtpStatus::Ok) {
                // Both ends are kept for the transfers: AcceptData compares callers with
                // serverAddr, and OpenListener binds to localAddr.
                serverAddr = addr;
                socklen_t len = sizeof localAddr;
                if (::getsockname(control.get(), reinterpret_cast<sockaddr*>(&localAddr), &len) != 0) {
                    control.Close();
                    st = FtpStatus::ConnectFailed;
                }
                break;
            }
            // The shared deadline is used up, so the remaining addresses would have no time left.
            if (st == FtpStatus::TimedOut) break;
        }
        ::freeaddrinfo(found);
        return st;
    }

    FtpStatus Logon(const std::string& hostAndPort, const std::string& user, const std::string& password) {
        std::string host;
        uint16_t port = 21;
        // getaddrinfo takes a C string, so a NUL inside the name would silently shorten it to
        // another host. A bad argument is rejected before Drop, which leaves an existing session
        // alone.
        if (!SplitHostPort(hostAndPort, host, port) || host.empty() || host.find('\0') != std::string::npos) {
            return FtpStatus::InvalidArgument;
        }
        Drop();
        FtpStatus st = Connect(host, port);
        if (st == FtpStatus::Ok) st = Greeting();
        FtpReply reply;
        if (st == FtpStatus::Ok) st = Command("USER", user, reply);
        // 331 asks for a password. A server that answers USER with 230 has logged the user on
        // already, and PASS is not sent.
        if (st == FtpStatus::Ok && reply.code == 331) st = Command("PASS", password, reply);
        if (st == FtpStatus::Ok && reply.code != 230) st = FtpStatus::Refused;
        // No half-finished logon stays open: after a failure IsConnected is false.
        if (st != FtpStatus::Ok) Drop();
        return st;
    }

    // 220, possibly after 110 or 120 replies that announce it.
    FtpStatus Greeting() {
        // The limit stops a server that keeps announcing a delay; each reply has its own full
        // timeout. After eight without a 220 the result is ProtocolError.
        for (int replies = 0; replies < 8; ++replies) {
            FtpReply reply;
            FtpStatus st = ReadReply(reply);
            if (st != FtpStatus::Ok) return st;
            if (reply.code == 220) return FtpStatus::Ok;
            if (reply.code != 110 && reply.code != 120) return FtpStatus::Refused;
        }
        return FtpStatus::ProtocolError;
    }
};

FtpClient::FtpClient(std::chrono::milliseconds timeout) : impl_(std::make_unique<Impl>(timeout)) {}
FtpClient::~FtpClient() = default;

// Only sets the flag that the other methods ask for; the network is first used by Logon.
FtpStatus FtpClient::Start() {
    if (impl_->started) return FtpStatus::AlreadyStarted;
    impl_->started = true;
    return FtpStatus::Ok;
}

// Closes the connections without sending QUIT. Start may be called again afterwards.
FtpStatus FtpClient::Release() {
    if (!impl_->started) return FtpStatus::NotStarted;
    impl_->Drop();
    impl_->started = false;
    return FtpStatus::Ok;
}

// There is nothing to switch: the calls here already return only when their work is done or has
// failed.
FtpStatus FtpClient::SetSynchronousMode() { return impl_->started ? FtpStatus::Ok : FtpStatus::NotStarted; }

FtpStatus FtpClient::Logon(const std::string& hostAndPort, const std::string& user, const std::string& password) {
    if (!impl_->started) return FtpStatus::NotStarted;
    if (!IsSafeArgument(user) || !IsSafeArgument(password)) return FtpStatus::InvalidArgument;
    return impl_->Logon(hostAndPort, user, password);
}

FtpStatus FtpClient::ChangeDirectory(const std::string& path) {
    if (!impl_->started) return FtpStatus::NotStarted;
    if (!IsSafeArgument(path)) return FtpStatus::InvalidArgument;
    return impl_->Expect("CWD", path, {200, 250});
}

// An empty pattern sends the command without an argument. Type A is requested from the server, but
// the received bytes go to the sink without any conversion of line ends.
FtpStatus FtpClient::ListToFile(const std::string& pattern, const std::string& localPath, bool longListing) {
    return impl_->ReadTransferToFile("A", longListing ? "LIST" : "NLST", pattern, localPath);
}

FtpStatus FtpClient::RetrieveToFile(const std::string& name, const std::string& localPath) {
    return impl_->ReadTransferToFile("A", "RETR", name, localPath);
}

FtpStatus FtpClient::OpenDataConnection(const std::string& name, int64_t offset) {
    if (!impl_->started) return FtpStatus::NotStarted;
    if (!IsSafeArgument(name)) return FtpStatus::InvalidArgument;
    return impl_->OpenTransfer("I", "RETR", name, offset);
}

// On entry length is the room in buffer, on return the number of bytes stored, which may be fewer
// than asked for before the end. Only EndOfData marks the end.
FtpStatus FtpClient::Receive(char* buffer, uint32_t& length) {
    Impl& d = *impl_;
    uint32_t wanted = length;
    length = 0;
    if (!d.started) return FtpStatus::NotStarted;
    if (!d.data.valid()) return FtpStatus::NotConnected;
    if (d.dataEnded) return FtpStatus::EndOfData;
    // Must not reach recv, whose 0 for an empty request would be taken for the end of the data.
    if (wanted == 0) return FtpStatus::Ok;
    size_t got = 0;
    FtpStatus st = d.ReceiveData(buffer, wanted, got);
    if (st == FtpStatus::EndOfData) d.dataEnded = true;
    length = static_cast<uint32_t>(got);
    return st;
}

// Reports Ok only when the server confirms the transfer with 226 or 250. For a retrieval stopped
// early, where a server may well answer 426, AbandonDataConnection accepts any final reply.
FtpStatus FtpClient::CloseDataConnection() {
    if (!impl_->started) return FtpStatus::NotStarted;
    return impl_->EndTransfer(true);
}

FtpStatus FtpClient::AbandonDataConnection() {
    if (!impl_->started) return FtpStatus::NotStarted;
    return impl_->EndTransfer(false);
}

// Stays true after the last byte has been received, until the final reply has been dealt with or
// the session ends.
bool FtpClient::HasDataConnection() const { return impl_->transferOpen; }

uint32_t FtpClient::AnnouncedSize() const { return impl_->announced; }

// Leaves size untouched when the opening reply gave no size.
bool FtpClient::AnnouncedFileSize(uint64_t& size) const {
    if (!impl_->announcedWhole) return false;
    size = *impl_->announcedWhole;
    return true;
}

FtpStatus FtpClient::FileSize(const std::string& name, uint64_t& size) {
    Impl& d = *impl_;
    if (!d.started) return FtpStatus::NotStarted;
    if (!IsSafeArgument(name)) return FtpStatus::InvalidArgument;
    // Servers give the size of a binary transfer; many refuse SIZE in ASCII type.
    FtpStatus st = d.ExpectClass("TYPE", "I", 2);
    FtpReply reply;
    // TYPE has already ended any open retrieval at this point, so asking for a size in the middle
    // of a transfer gives that transfer up.
    if (st == FtpStatus::Ok) st = d.Command("SIZE", name, reply);
    if (st != FtpStatus::Ok) return st;
    std::optional<uint64_t> value = ReadSizeReply(reply.text);
    // Both the code and a readable number are required; size is set only when both are there.
    if (reply.code != 213 || !value) return FtpStatus::Refused;
    size = *value;
    return FtpStatus::Ok;
}

FtpStatus FtpClient::Quit() {
    Impl& d = *impl_;
    if (!d.started) return FtpStatus::NotStarted;
    FtpStatus st = d.Expect("QUIT", "", {200, 220, 221});
    // After another reply the control connection stays open, and CloseLocal or Release can still
    // close it.
    if (st == FtpStatus::Ok) d.Drop();
    return st;
}

// Works in any state, without Start and without a connection, and sends nothing to the server.
FtpStatus FtpClient::CloseLocal() {
    impl_->Drop();
    return FtpStatus::Ok;
}

// Tells whether the socket is open on this side. A connection the server has closed is noticed
// only when the next command fails.
bool FtpClient::IsConnected() const { return impl_->control.valid(); }

// A reference to the stored text, which the next reply overwrites; copy it to keep it. It outlives
// the session, so the reason for a failed logon can still be read.
const std::string& FtpClient::LastReplyText() const { return impl_->lastReply; }

}  // namespace ftp
}  // namespace platform
