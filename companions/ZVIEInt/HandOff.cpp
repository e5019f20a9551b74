/*
 * Hands messages to a running zarvo over its local socket and starts the program on request.
 * SendToRunning asks SocketPath for the address and opens a new connection for each message; its
 * result tells "nobody listens" (-1) from "connected, but no answer" (0). StartProgram runs what
 * ProgramPath finds and returns once exec has succeeded, which can be before the new program
 * listens, so a caller has to retry sending for up to StartWaitMs. SessionMessage only builds the
 * bytes to send. No state is kept between calls.
 */
#include "HandOff.h"
#include "ZVIEInt.h"

#include <cerrno>
#include <climits>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvieint {

namespace {

// lstat does not follow a symbolic link, so a link to a folder fails here. No right for group or
// others may be set: 0700 passes, 0750 does not (0750 & 077 is 050).
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool IsFolder(const char* path) {
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The test for a regular file is needed because access with X_OK also succeeds for folders.
bool IsExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Asks the loader which file the code of CatchURL came from, then resolves links, so the
// neighbours are looked for beside the real file and not beside a link to it.
std::string LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CatchURL), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) return {};
    std::string path(resolved);
    return path.substr(0, path.rfind('/'));
}

// send may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a closed
// connection into an error return; the SIGPIPE would by default end the program that loaded this
// library.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

} // namespace

std::string SocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (IsFolder(runtime)) {
        folder = std::string(runtime) + "/zarvo";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // The temporary folder may be shared by several users, so the folder name below carries
        // the user id. Trailing slashes go first: "/var/tmp/" with id 1000 gives
        // "/var/tmp/zarvo-1000".
        std::string base = IsFolder(tmp) ? std::string(tmp) : std::string("/tmp");
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        folder = base + "/zarvo-" + std::to_string(::getuid());
    }
    if (!IsPrivateFolder(folder)) return {};
    return folder + "/Download Manager";
}

int SendToRunning(const std::string& message) {
    const std::string path = SocketPath();
    sockaddr_un addr{};
    // A path that fills sun_path leaves no room for the closing NUL, so it is refused instead of
    // cut. The zeroed addr supplies that NUL after the copy.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int reply = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // From here on somebody listens, so a failed write, a time-out or a connection closed
        // without an answer yields 0 and not -1.
        reply = 0;
        // One write: a local stream socket delivers a message of this size in one piece.
        if (WriteAll(fd, message.data(), message.size())) {
            pollfd p{fd, POLLIN, 0};
            int ready;
            do ready = ::poll(&p, 1, 10000);
            while (ready < 0 && errno == EINTR);
            if (ready == 1) {
                char byte = 0;
                // Cast to unsigned so that an answer of 0xFF is 255 and is not mistaken for -1.
                if (::recv(fd, &byte, 1, 0) == 1) reply = static_cast<unsigned char>(byte);
            }
        }
    }
    ::close(fd);
    return reply;
}

std::string ProgramPath() {
    const std::string beside = LibraryFolder() + "/zarvo";
    if (IsExecutable(beside)) return beside;
    const std::string installed = std::string(ZVIEINT_BINDIR) + "/zarvo";
    if (IsExecutable(installed)) return installed;
    return {};
}

// Forks twice and learns the outcome through a pipe: its write end closes by itself when exec
// succeeds, and carries errno when exec or the second fork fails.
bool StartProgram(const char* argument) {
    const std::string program = ProgramPath();
    if (program.empty()) return false;
    // Everything the children use is prepared here: after fork only plain system calls run.
    std::string arg = argument ? argument : "";
    // A null argument ends the list after the program name, while an empty one is passed on as an
    // empty argument.
    char* argv[3] = {const_cast<char*>(program.c_str()), argument ? arg.data() : nullptr, nullptr};
    // Closed on exec itself, but the copies dup2 makes as 0 and 1 do not inherit that flag and
    // stay open in the new program.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (devNull < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        if (devNull >= 0) ::close(devNull);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The grandchild belongs to no caller: it is not left as the caller's zombie.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::execv(argv[0], argv);
        }
        // 0 means execv came back, which it does only on failure; below 0 the second fork failed.
        if (grandchild <= 0) {
            // exec or fork failed: the parent learns it from the pipe
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(devNull);
    bool started = false;
    if (child > 0) {
        int status = 0;
        // The first child exits right after its fork, so this wait is short and leaves no zombie
        // in the caller.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t n;
        // Ends only once every write end is closed, which is why the parent closed its own above.
        do n = ::read(report[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        started = n == 0; // the pipe closed on exec
    }
    ::close(report[0]);
    return started;
}

int StartWaitMs() {
    const char* text = std::getenv("ZVIEINT_START_WAIT_MS");
    if (!text || !*text) return kStartWaitMs;
    // strtol reports an overflow only through errno and does not clear it, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || ms < 0) return kStartWaitMs;
    // "500" gives 500, "0" gives 0, "60000" is held to 30000, and "12x" has already left with the
    // full wait.
    return ms < kStartWaitMs ? int(ms) : kStartWaitMs;
}

std::string SessionMessage(const std::string& url, const std::string& referrer,
                           const std::string& cookies, const std::string& userAgent,
                           const std::string& fileName) {
    std::string json = "{\"v\":1,\"url\":";
    AppendJsonString(json, url);
    const std::pair<const char*, const std::string*> fields[] = {
        {"referrer", &referrer}, {"cookies", &cookies}, {"userAgent", &userAgent},
        {"fileName", &fileName}};
    for (const auto& [name, value] : fields) {
        if (value->empty()) continue;
        json += ",\"";
        json += name;
        json += "\":";
        AppendJsonString(json, *value);
    }
    json += '}';
    // Built by count, because a literal "\0" turned into a string would be empty.
    return std::string(1, '\0') + json + std::string(1, '\0');
}

} // namespace zvieint
