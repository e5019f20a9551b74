#pragma once

#include "mirrors/Unit_FileMirror.h"

#include <QList>
#include <QPointer>
#include <QString>

class QTimer;

// Ping and speed history of one host or one top-level domain.
struct TServer {
    QString Name;
    int AvgPing = 0;
    int PingCount = 0;
    int AvgSpeed = 0; // bytes per second of one connection; 0 = none recorded
    int SpeedCount = 0;
};

// How fast servers answered pings and delivered data, per host and per top-level domain,
// kept across runs in "serverstats.txt" in the program folder. Changes are held in memory
// and written a second after the first of them (so at most once a second, however many
// downloads report), at SaveNow and when the object goes: a crash loses at most the last
// second of them.
class TServerStats {
public:
    static constexpr int kMaxEntries = 100;
    static constexpr int kSaveDelayMs = 1000;

    TServerStats(); // loads the file
    ~TServerStats();
    TServerStats(const TServerStats&) = delete;
    TServerStats& operator=(const TServerStats&) = delete;

    void AddPing(const QString& Host, int Milliseconds);
    void AddSpeed(const QString& Host, int BytesPerSecond);
    // Copies the statistics into each mirror and orders the list by host ping (or the
    // domain's ping for hosts without one).
    void SortMirrors(TMirrorList& mirrors) const;
    // Writes both HTML reports, opens the ping report, saves the statistics.
    void MakeReports();
    void Clear();
    // Writes the changes not written yet.
    void SaveNow();
    bool HasUnsavedChanges() const { return Dirty_; }

    const QList<TServer>& Hosts() const { return Hosts_; }
    const QList<TServer>& Domains() const { return Domains_; }
    QString StatsFile() const { return StatsFile_; }
    QString PingReportFile() const { return PingReport_; }
    QString SpeedReportFile() const { return SpeedReport_; }

    static QString TopLevelDomain(const QString& host);

private:
    void Load();
    void Save() const;
    void Changed();
    QString Report(bool pingReport) const;

    QList<TServer> Hosts_, Domains_; // ascending AvgPing, at most kMaxEntries each
    QString StatsFile_, PingReport_, SpeedReport_;
    bool Dirty_ = false;
    // Belongs to the application object, which may go before a process-wide instance.
    QPointer<QTimer> SaveTimer_;
};

// The process-wide statistics, created (and loaded) at first use.
TServerStats& ServerStats();
