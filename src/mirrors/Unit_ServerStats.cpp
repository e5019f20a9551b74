/*
 * Collects running averages of ping and speed per host and top-level domain, and uses them to
 * order mirrors and to fill two HTML reports. AddPing and AddSpeed update both lists and call
 * Changed, which leads to Save through a timer or directly. Load reads the same tab-separated
 * format back when the object is built. The lists have no lock, so only one thread at a time may
 * use an object.
 */
#include "mirrors/Unit_ServerStats.h"

#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/ShellOpen.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A valid file has at most 201 short lines; anything far bigger is not ours.
constexpr qint64 kMaxFileSize = 1024 * 1024;
// A count read from the file may already be the largest an int holds; it stays there.
constexpr int kMaxCount = std::numeric_limits<int>::max();

// Weights the old average by its count: a ping of 40 on an average of 20 from 3 pings gives (40 +
// 60) / 4 = 25. Working in double keeps the product from overflowing an int.
int RoundedAverage(qint64 value, qint64 average, qint64 count) {
    return int(std::nearbyint((double(value) + double(average) * double(count)) /
                              double(count + 1)));
}

// The pointer refers into the list and is valid only until entries are added, removed or moved.
TServer* FindEntry(QList<TServer>& list, const QString& name) {
    for (TServer& s : list)
        if (s.Name == name) return &s;
    return nullptr;
}

const TServer* FindEntry(const QList<TServer>& list, const QString& name) {
    for (const TServer& s : list)
        if (s.Name == name) return &s;
    return nullptr;
}

// Relies on ascending pings and goes behind equal ones: 30 into 10, 30, 50 gives index 2.
qsizetype InsertPosition(const QList<TServer>& list, int ping) {
    qsizetype at = 0;
    while (at < list.size() && list[at].AvgPing <= ping) ++at;
    return at;
}

void UpdatePing(QList<TServer>& list, const QString& name, int ms) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].Name != name) continue;
        // Taken out and put back at the place of its new average, since changing it in place would
        // break the ascending order InsertPosition needs.
        TServer entry = list.takeAt(i);
        entry.AvgPing = RoundedAverage(ms, entry.AvgPing, entry.PingCount);
        // At the largest int the count stays put, and later averages go on with that fixed weight.
        if (entry.PingCount < kMaxCount) ++entry.PingCount;
        list.insert(InsertPosition(list, entry.AvgPing), entry);
        return;
    }
    const qsizetype at = InsertPosition(list, ms);
    // In a full list a newcomer no faster than the last entry would land at index 100 and is not
    // recorded. A faster one is inserted and the slowest entry drops out.
    if (at >= TServerStats::kMaxEntries) return;
    list.insert(at, TServer{name, ms, 1, 0, 0});
    while (list.size() > TServerStats::kMaxEntries) list.removeLast();
}

void UpdateSpeed(QList<TServer>& list, const QString& name, int speed) {
    // Speeds are kept only for names that already have an entry, and only UpdatePing creates
    // entries; a speed for an unknown name is dropped.
    if (TServer* entry = FindEntry(list, name)) {
        entry->AvgSpeed = RoundedAverage(speed, entry->AvgSpeed, entry->SpeedCount);
        if (entry->SpeedCount < kMaxCount) ++entry->SpeedCount;
    }
}

// Fills out only when the line has a name and four non-negative integers, in the order Save writes
// them; otherwise out is left as it was.
bool ParseEntry(const QString& line, TServer& out) {
    const QStringList fields = line.split('\t');
    if (fields.size() != 5) return false; // a host without a dot has the empty domain
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = fields[i + 1].toInt(&ok);
        if (!ok || numbers[i] < 0) return false;
    }
    out = {fields[0], numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

QString Escape(const QString& text) { return text.toHtmlEscaped(); }

void SortByPing(QList<TServer>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const TServer& a, const TServer& b) { return a.AvgPing < b.AvgPing; });
}

} // namespace

TServerStats::TServerStats()
    : StatsFile_(ProgramFolder() + "serverstats.txt"),
      PingReport_(ProgramFolder() + "StatisticsPing.html"),
      SpeedReport_(ProgramFolder() + "StatisticsSpeed.html") {
    // Must come after the paths are set, because Load reads StatsFile_.
    Load();
}

TServerStats::~TServerStats() {
    // The timer's handler holds this object's address, so the timer has to go first. The pointer
    // is null if the application object has already deleted it, and a timer may only be deleted
    // from its own thread.
    if (SaveTimer_ && SaveTimer_->thread() == QThread::currentThread()) delete SaveTimer_.data();
    if (Dirty_) Save();
}

void TServerStats::Changed() {
    Dirty_ = true;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an event loop to wait in, every change is written at once.
    if (!app || app->thread() != QThread::currentThread()) {
        SaveNow();
        return;
    }
    if (!SaveTimer_) {
        SaveTimer_ = new QTimer(app);
        SaveTimer_->setSingleShot(true);
        SaveTimer_->setInterval(kSaveDelayMs);
        QObject::connect(SaveTimer_, &QTimer::timeout, [this] { SaveNow(); });
    }
    // A running timer is not restarted; otherwise a steady stream of reports would keep putting
    // the save off.
    if (!SaveTimer_->isActive()) SaveTimer_->start();
}

void TServerStats::SaveNow() {
    // Cancels the pending save too, since this call writes everything it would have written.
    if (SaveTimer_) SaveTimer_->stop();
    if (!Dirty_) return;
    Dirty_ = false;
    Save();
}

QString TServerStats::TopLevelDomain(const QString& host) {
    const qsizetype dot = host.lastIndexOf('.');
    // "dl.example.org" gives "org"; a host without a dot gives the empty string, which is recorded
    // as a domain of its own.
    return dot < 0 ? QString() : host.mid(dot + 1);
}

void TServerStats::Load() {
    QFile file(StatsFile_);
    if (!file.exists()) return;
    if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        ReportError("procedure TServerStats.Load", "unusable " + StatsFile_);
        return;
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    bool ok = !lines.isEmpty();
    const int hostCount = ok ? lines[0].toInt(&ok) : 0;
    ok = ok && hostCount >= 0 && hostCount < lines.size();
    // Entries are gathered in local lists, so one bad line rejects the whole file without leaving
    // half of it in the members.
    QList<TServer> hosts, domains;
    for (qsizetype i = 1; ok && i < lines.size(); ++i) {
        TServer entry;
        ok = ParseEntry(lines[i], entry);
        (i <= hostCount ? hosts : domains).append(entry);
    }
    if (!ok) {
        ReportError("procedure TServerStats.Load", "unreadable " + StatsFile_);
        return; // starts empty; the next save replaces the file
    }
    // InsertPosition needs ascending pings, whatever order the file has. Sorting before the cut
    // also means that the fastest entries are the ones kept.
    SortByPing(hosts);
    SortByPing(domains);
    Hosts_ = hosts.mid(0, kMaxEntries);
    Domains_ = domains.mid(0, kMaxEntries);
}

void TServerStats::Save() const {
    // The host count goes first because Load has no other mark between hosts and domains.
    QString text = QString::number(Hosts_.size()) + "\r\n";
    for (const QList<TServer>* list : {&Hosts_, &Domains_})
        for (const TServer& s : *list)
            // one pass: a name holding "%2" must not take the place of the next figure
            text += QString("%1\t%2\t%3\t%4\t%5\r\n")
                        .arg(s.Name, QString::number(s.AvgPing), QString::number(s.PingCount),
                             QString::number(s.AvgSpeed), QString::number(s.SpeedCount));
    if (!WriteFileAtomically(StatsFile_, text.toUtf8(), 0600))
        ReportError("procedure TServerStats.Save", StatsFile_);
}

namespace {
// A name that would break a line of the file is not recorded.
bool UsableName(const QString& host) {
    if (host.isEmpty()) return false;
    // A tab would add a field and a line feed would split the entry, and Load would then reject
    // the whole file.
    for (const QChar c : host)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}
} // namespace

void TServerStats::AddPing(const QString& Host, int Milliseconds) {
    // Unanswered pings carry kNoPing and are left out, so they do not drag an average up.
    if (Milliseconds < 0 || Milliseconds >= TFileMirror::kNoPing || !UsableName(Host)) return;
    // Names are stored in lower case, and SortMirrors lowers its host as well, so lookups match
    // whatever the case in the address.
    const QString host = Host.toLower();
    UpdatePing(Hosts_, host, Milliseconds);
    UpdatePing(Domains_, TopLevelDomain(host), Milliseconds);
    Changed();
}

void TServerStats::AddSpeed(const QString& Host, int BytesPerSecond) {
    if (!UsableName(Host)) return;
    const QString host = Host.toLower();
    UpdateSpeed(Hosts_, host, BytesPerSecond);
    UpdateSpeed(Domains_, TopLevelDomain(host), BytesPerSecond);
    Changed();
}

// Empties the list from the front, fills in each mirror's figures, sorts and adds all back. Only
// the owning pointers move, so plain pointers to the mirrors stay valid.
void TServerStats::SortMirrors(TMirrorList& mirrors) const {
    std::vector<std::unique_ptr<TFileMirror>> taken;
    while (mirrors.Count() > 0) {
        TFileMirror* m = mirrors.Get(0);
        const QString host = m->Url.Host.toLower();
        const TServer* h = FindEntry(Hosts_, host);
        const TServer* d = FindEntry(Domains_, TopLevelDomain(host));
        m->HostAvgPing = h ? h->AvgPing : TFileMirror::kNoPing;
        m->HostAvgSpeed = h ? h->AvgSpeed : 0;
        m->DomainAvgPing = d ? d->AvgPing : TFileMirror::kNoPing;
        m->DomainAvgSpeed = d ? d->AvgSpeed : 0;
        taken.push_back(mirrors.Take(m));
    }
    // An unknown host with a domain average of 40 sorts between hosts of 30 and 50. With neither
    // figure the key is 9999 and the mirror goes behind those with a known ping; equal keys keep
    // their earlier order.
    const auto key = [](const std::unique_ptr<TFileMirror>& m) {
        return m->HostAvgPing == TFileMirror::kNoPing ? m->DomainAvgPing : m->HostAvgPing;
    };
    std::stable_sort(taken.begin(), taken.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    for (auto& m : taken) mirrors.Add(std::move(m));
}

// Builds one page with two tables, hosts first and then top-level domains. The ping argument
// chooses the sort order and which column heading links to the other report.
QString TServerStats::Report(bool ping) const {
    const QString font = "<font size=\"2\" color=\"#000000\" face=\"verdana,arial\">";
    const auto cell = [&](const QString& text, bool plain) {
        return "<td>" + (plain ? text : font + text + "</font>") + "</td>";
    };
    const auto header = [&](const QString& text, bool plain) {
        return cell("<b>" + text + "</b>", plain);
    };
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto speedText = [&](int speed) {
        // Cuts to one decimal instead of rounding: 12345 bytes per second becomes 123, then 12.3.
        // Speeds from 1 to 99 show as 0, which differs from N/A for none recorded.
        return speed == 0 ? QString("N/A") : locale.toString(double(speed / 100) / 10.0, 'g', 15);
    };
    const QString table = "<table width=\"95%\" border=\"1\" cellspacing=\"0\" cellpadding=\"0\">";
    QString html = "<HTML><HEAD><TITLE>Server Statistics</TITLE></HEAD><BODY>";
    for (int part = 0; part < 2; ++part) {
        const bool domains = part == 1;
        const bool plain = domains && !ping; // the speed report's domain table is plain
        // Makes the link in the domain table lead to the domain table of the other report.
        const QString anchor = domains ? "#section2" : QString();
        if (domains) {
            html += "</table><br><br>";
            html += ping ? "<a name=\"section2\">" : "<a name=\"section2\"></a>";
        }
        html += table + "<tr bgcolor=\"#cccccc\">";
        html += header(domains ? "Top Domain" : "Server", plain);
        if (ping) {
            html += header("Average Ping [ms]", plain);
            html += header("<a href=\"" + Escape(SpeedReport_) + anchor + "\">" +
                               (domains ? "Average Download Speed per Connection[kB/s]"
                                        : "Average Download Speed per Connection [kB/s]") +
                               "</a>",
                           plain);
        } else {
            html += header("<a href=\"" + Escape(PingReport_) + anchor + "\">Average Ping [ms]</a>",
                           plain);
            html += header("Average Download Speed [kB/s]", plain);
        }
        html += "</tr>";
        // Works on a copy, because sorting the member by speed would break the ping order that
        // InsertPosition relies on.
        QList<TServer> list = domains ? Domains_ : Hosts_;
        if (ping) {
            SortByPing(list);
        } else {
            std::stable_sort(list.begin(), list.end(), [](const TServer& a, const TServer& b) {
                return a.AvgSpeed > b.AvgSpeed;
            });
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            const TServer& s = list[i];
            html += i % 2 == 1 ? "<tr bgcolor=\"#eeeeee\">" : "<tr>";
            // Names come from addresses and from the file, so they are escaped before they go into
            // the page.
            html += cell(Escape(domains ? "." + s.Name : s.Name), plain);
            html += cell(s.AvgPing == 0 ? QString("N/A") : QString::number(s.AvgPing), plain);
            html += cell(speedText(s.AvgSpeed), plain);
            html += "</tr>";
        }
        if (domains && ping) html += "</a>";
    }
    html += "</table></body></html>";
    return html;
}

void TServerStats::MakeReports() {
    for (const auto& [path, ping] : {std::pair{PingReport_, true}, std::pair{SpeedReport_, false}})
        if (!WriteFileAtomically(path, Report(ping).toUtf8(), 0600))
            ReportError("procedure TServerStats.MakeReports", path);
    // Opened after both files have been written, since the ping page links to the speed page.
    OpenWithSystem(PingReport_);
    // Forces the write, as SaveNow does nothing when no change is pending.
    Dirty_ = true;
    SaveNow();
}

void TServerStats::Clear() {
    for (const QString& path : {StatsFile_, PingReport_, SpeedReport_}) QFile::remove(path);
    Hosts_.clear();
    Domains_.clear();
    // Together with stopping the timer, this keeps a pending save or the destructor from writing
    // the removed file again.
    Dirty_ = false;
    if (SaveTimer_) SaveTimer_->stop();
}

TServerStats& ServerStats() {
    // Being static, it is destroyed at normal program exit, where the destructor writes any
    // changes still pending.
    static TServerStats stats;
    return stats;
}
