// The exports of libZVIEInt.so.
#include "ZVIEInt.h"

#include "BrowserManifests.h"
#include "HandOff.h"

#include <cerrno>
#include <ctime>
#include <string>

namespace {

// A null pointer becomes an empty string, because std::string must not be built from null.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

bool IsAddress(const char* url) {
    return url && *url;
}

// How often a session asks a zarvo that was just started whether it listens.
constexpr int kRetryMs = 100;

// Expects ms below 1000: all of it goes into tv_nsec, which must stay under one second (100 ms
// becomes 100000000 ns). nanosleep stores the time left in wait, so a sleep cut short by a signal
// goes on with the rest.
void Pause(int ms) {
    timespec wait{0, long(ms) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

long long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

} // namespace

extern "C" {

int CatchURL(const char* url) {
    try {
        if (!IsAddress(url)) return 0;
        // The closing NUL is added as a counted character; appending the literal "\0" would add
        // nothing.
        const std::string message = Text(url) + std::string(1, '\0');
        const int reply = zvieint::SendToRunning(message);
        // A reply of 0 ends the call untaken; just a negative reply leads on to starting the
        // program.
        if (reply >= 0) return reply > 0;
        return zvieint::StartProgram(url);
    } catch (...) {
        return 0;
    }
}

int CatchURLExport(const char* url) {
    return CatchURL(url);
}

int CatchURLWithSession(const char* url, const char* referrer, const char* cookies,
                        const char* userAgent, const char* fileName) {
    try {
        if (!IsAddress(url)) return 0;
        const std::string message = zvieint::SessionMessage(Text(url), Text(referrer), Text(cookies),
                                                            Text(userAgent), Text(fileName));
        int reply = zvieint::SendToRunning(message);
        if (reply >= 0) return reply > 0;
        if (!zvieint::StartProgram(nullptr)) return 0;
        // Measured on the clock: the attempts themselves take time too, and the caller (a
        // browser's host) is held no longer than the wait.
        const long long until = NowMs() + zvieint::StartWaitMs();
        // The body runs before the clock is read, so one try is made even with a wait of zero, and
        // the last try may end a little after until.
        do {
            Pause(kRetryMs);
            reply = zvieint::SendToRunning(message);
            if (reply >= 0) return reply > 0;
        } while (NowMs() < until);
        return 0;
    } catch (...) {
        return 0;
    }
}

int SendURLToZV(const char* url, const char* referrer) {
    return CatchURLWithSession(url, referrer, nullptr, nullptr, nullptr);
}

int ZVRegisterBrowsers(int families, const char* hostPath) {
    try {
        // Null picks the default path, while an empty string is passed on as given.
        return zvieint::WriteManifests(families, hostPath ? Text(hostPath) : zvieint::DefaultHostPath());
    } catch (...) {
        return 0;
    }
}

void ZVUnregisterBrowsers(int families) {
    try {
        zvieint::RemoveManifests(families);
    } catch (...) {
    }
}

int DllRegisterServer(void) {
    ZVRegisterBrowsers(ZV_FIREFOX | ZV_CHROMIUM | ZV_OPERA, nullptr);
    return 0;
}

int DllUnregisterServer(void) {
    try {
        zvieint::RemoveManifests(ZV_FIREFOX | ZV_CHROMIUM | ZV_OPERA);
    } catch (...) {
    }
    return 0;
}

} // extern "C"
