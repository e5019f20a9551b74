// Arbitrary bytes as "serverstats.txt" in the program folder, loaded as at start, then
// pings and speeds recorded (each saves the file) and mirrors ordered by what was learnt.
// The same bytes drive the recorded values. Besides crashes and undefined behaviour it
// checks the lists' promises (ordered by ping, at most kMaxEntries) and that a saved file
// loads back into the same lists.
#include "FuzzHome.h"

#include "mirrors/Unit_ServerStats.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString File() { return fuzz::ProgramDir() + "serverstats.txt"; }

QString Describe(const QList<TServer>& list) {
    QStringList rows;
    for (const TServer& s : list)
        rows.append(QStringList{s.Name, QString::number(s.AvgPing), QString::number(s.PingCount),
                                QString::number(s.AvgSpeed), QString::number(s.SpeedCount)}
                        .join(' '));
    return rows.join('\n');
}

bool Same(const QList<TServer>& a, const QList<TServer>& b) { return Describe(a) == Describe(b); }

void CheckLists(const TServerStats& stats) {
    for (const QList<TServer>* list : {&stats.Hosts(), &stats.Domains()}) {
        fuzz::Check(list->size() <= TServerStats::kMaxEntries, "too many entries");
        for (qsizetype i = 0; i < list->size(); ++i) {
            const TServer& s = (*list)[i];
            fuzz::Check(s.AvgPing >= 0 && s.PingCount >= 0 && s.AvgSpeed >= 0 && s.SpeedCount >= 0,
                        "a negative figure", Describe(*list));
            if (i > 0) fuzz::Check((*list)[i - 1].AvgPing <= s.AvgPing, "not ordered by ping");
        }
    }
}

QString TakeHost(FuzzedDataProvider& input, const TServerStats& stats) {
    const QList<TServer>& hosts = stats.Hosts();
    if (!hosts.isEmpty() && input.ConsumeBool())
        return hosts[input.ConsumeIntegralInRange<qsizetype>(0, hosts.size() - 1)].Name;
    return QString::fromStdString(input.ConsumeRandomLengthString(24));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteFile(File(), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TServerStats stats;
    CheckLists(stats);

    // Record a few pings and speeds.
    FuzzedDataProvider input(data, size);
    for (int i = 0; i < 4 && input.remaining_bytes() > 0; ++i) {
        const QString host = TakeHost(input, stats);
        if (input.ConsumeBool())
            stats.AddPing(host, input.ConsumeIntegralInRange(-1, TFileMirror::kNoPing));
        else
            stats.AddSpeed(host, input.ConsumeIntegralInRange(0, 1 << 30));
        CheckLists(stats);
    }
    // Once saved, the file loads into what is held.
    stats.SaveNow();
    {
        const TServerStats again;
        if (!Same(again.Hosts(), stats.Hosts()) || !Same(again.Domains(), stats.Domains()))
            fuzz::Fail("a saved file loads differently",
                       "held:\n" + Describe(stats.Hosts()) + "\n--\n" + Describe(stats.Domains()) +
                           "\nloaded:\n" + Describe(again.Hosts()) + "\n--\n" +
                           Describe(again.Domains()));
    }

    // Order mirrors on the known hosts and on some others.
    TMirrorList mirrors;
    for (const TServer& s : stats.Hosts().mid(0, 8))
        mirrors.Add(std::make_unique<TFileMirror>("http://" + s.Name + "/file.zip"));
    mirrors.Add(std::make_unique<TFileMirror>("ftp://unknown.example.org/file.zip"));
    mirrors.Add(std::make_unique<TFileMirror>("file.zip"));
    const int count = mirrors.Count();
    stats.SortMirrors(mirrors);
    fuzz::Check(mirrors.Count() == count, "sorting lost mirrors");
    int previous = -1;
    for (const auto& m : mirrors) {
        const int key = m->HostAvgPing == TFileMirror::kNoPing ? m->DomainAvgPing : m->HostAvgPing;
        fuzz::Check(key >= previous, "mirrors not ordered by ping");
        previous = key;
    }
    return 0;
}
