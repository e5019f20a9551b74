/*
 * Measures one round trip to a host, by ICMP echo where a socket for it can be had and by the time
 * of a TCP connect otherwise. PingHost looks for an IPv4 address first, because IcmpEcho builds
 * IPv4 packets; a host without one goes straight to TcpConnectTime. The value -2 from IcmpEcho
 * means "try TCP", while -1 is a final "no answer". The calls block, and the one thing they share
 * is the atomic sequence counter.
 */
#include "platform/IcmpPing.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Owns a descriptor and closes it on every way out of a function. Copying is deleted because two
// owners would close the same number twice. A negative value is left alone, so the result of a
// failed socket call can be wrapped before it is tested.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Fractions are cut off, so an answer within 0.9 ms gives 0, which is a valid time and not a
// failure.
int ElapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The Internet checksum: 16-bit words in network order are added, carries are folded back in, and
// the result is inverted. Words 0x0800 and 0xFFFF add up to 0x107FF, fold to 0x0800 and give
// 0xF7FF.
quint16 Checksum(const unsigned char* data, size_t length) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += quint32(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (length % 2) sum += quint32(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

bool Resolve(const QString& host, int family, sockaddr_storage& out, socklen_t& length) {
    addrinfo hints {};
    hints.ai_family = family;
    // Naming one socket type keeps getaddrinfo from listing each address once per type. The first
    // address found is used.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

// -2: no ICMP socket may be opened here; -1: no answer; otherwise the round trip.
int IcmpEcho(const sockaddr_in& target, int timeoutMs, int ttl) {
    bool raw = false;
    // The datagram kind is tried first, since a raw socket needs special rights.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0) return -2;
    Fd socket(fd);
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

    static std::atomic<quint16> nextSequence{1};
    // Each call takes its own number, so pings running in parallel threads can tell their replies
    // apart. It wraps from 65535 to 0.
    const quint16 sequence = nextSequence++;
    const quint16 id = quint16(::getpid() & 0xffff);
    unsigned char packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = id >> 8;
    packet[5] = id & 0xff;
    packet[6] = sequence >> 8;
    packet[7] = sequence & 0xff;
    std::memcpy(packet + 8, "Zarvo mirror ping ..............", 32);
    // Computed last, with bytes 2 and 3 still zero: the sum covers the whole packet and must not
    // include itself.
    const quint16 sum = Checksum(packet, sizeof packet);
    packet[2] = sum >> 8;
    packet[3] = sum & 0xff;

    const auto start = Clock::now();
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) < 0)
        return -1;
    for (;;) {
        // The budget runs from the send. If a foreign packet arrives after 300 of 1000 ms, the
        // next poll waits for 700, so unrelated traffic cannot stretch the wait.
        const int left = timeoutMs - ElapsedMs(start);
        if (left <= 0) return -1;
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        unsigned char reply[1500];
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) continue;
        size_t offset = 0;
        if (raw) { // a raw socket sees the IP header and every ICMP packet of the host
            if (n < 20) continue;
            // The low four bits give the IP header length in 32-bit words: 0x45 means 5 * 4 = 20
            // bytes before the ICMP part.
            offset = size_t(reply[0] & 0x0f) * 4;
            if (from.sin_addr.s_addr != target.sin_addr.s_addr) continue;
        }
        // The type, identifier and sequence read below lie within these 8 bytes.
        if (size_t(n) < offset + 8) continue;
        const unsigned char* icmp = reply + offset;
        const quint16 replySequence = quint16(icmp[6] << 8 | icmp[7]);
        const quint16 replyId = quint16(icmp[4] << 8 | icmp[5]);
        // the kernel picks the identifier of a datagram socket itself
        if (icmp[0] == ICMP_ECHOREPLY && replySequence == sequence && (!raw || replyId == id))
            return ElapsedMs(start);
    }
}

int TcpConnectTime(const sockaddr_storage& target, socklen_t length, int port, int timeoutMs) {
    sockaddr_storage address = target;
    if (address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(quint16(port));
    else
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(quint16(port));
    // Non-blocking, so connect returns at once and poll can limit the wait to timeoutMs.
    Fd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return -1;
    const auto start = Clock::now();
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0)
        return ElapsedMs(start);
    // A refusal is an answer from the host, so it measures a round trip just as well.
    if (errno == ECONNREFUSED) return ElapsedMs(start);
    if (errno != EINPROGRESS) return -1;
    pollfd p {socket.get(), POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    // Being writable shows only that the attempt has ended; SO_ERROR tells how.
    int error = 0;
    socklen_t errorLength = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &errorLength);
    return error == 0 || error == ECONNREFUSED ? ElapsedMs(start) : -1;
}

} // namespace

int PingHost(const QString& host, int port, int timeoutMs, int ttl) {
    if (host.isEmpty()) return -1;
    sockaddr_storage address {};
    socklen_t length = 0;
    if (Resolve(host, AF_INET, address, length)) {
        const int rtt = IcmpEcho(reinterpret_cast<const sockaddr_in&>(address), timeoutMs, ttl);
        // Silence (-1) is returned as it is. TCP steps in only when no ICMP socket could be
        // opened.
        if (rtt != -2) return rtt;
    } else if (!Resolve(host, AF_UNSPEC, address, length)) {
        return -1;
    }
    return TcpConnectTime(address, length, port > 0 ? port : 80, timeoutMs);
}
