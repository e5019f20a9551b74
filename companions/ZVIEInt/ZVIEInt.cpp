// The exports of libZVIEInt.so.
#include "ZVIEInt.h"

#include "BrowserManifests.h"
#include "HandOff.h"

#include <cerrno>
#include <ctime>
#include <string>

namespace {

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

bool IsAddress(const char* url) {
    return url && *url;
}

// How long a session waits for a zarvo that was just started to listen.
constexpr int kStartWaitMs = 30000;
constexpr int kRetryMs = 100;

void Pause(int ms) {
    timespec wait{0, long(ms) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" {

int CatchURL(const char* url) {
    try {
        if (!IsAddress(url)) return 0;
        const std::string message = Text(url) + std::string(1, '\0');
        const int reply = zvieint::SendToRunning(message);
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
        for (int waited = 0; waited < kStartWaitMs; waited += kRetryMs) {
            Pause(kRetryMs);
            reply = zvieint::SendToRunning(message);
            if (reply >= 0) return reply > 0;
        }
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
