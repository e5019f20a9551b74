#pragma once

#include <QString>

// One timed transfer of a whole file into target (which must not exist yet).
struct RunResult {
    double seconds = 0;
    double cpuSeconds = 0;    // user + system time of the process doing the transfer
    double longestGapMs = -1; // the event loop's longest stall; -1 when not measured
};

enum class ZarvoProtocol { Http, Ftp };

// One THTTPPartDownloader or TFTPPartDownloader fetching url from its first byte to its
// end (StartB 0, EndB 0), on this thread's event loop, with a TickGapMeter beside it.
// Throws BenchFailure when the transfer ends in anything but pdPartDone.
RunResult RunZarvo(ZarvoProtocol protocol, const QString& url, const QString& target);

// "curl -s -o target url" as a child process (proxies off, failures shown).
RunResult RunCurl(const QString& url, const QString& target);
