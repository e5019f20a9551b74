// Arbitrary bytes as "mirrors.lst" in the program folder, looked up for an address taken
// from its first line, then ordered by the server statistics as a download does.
// Besides crashes, hangs and undefined behaviour it checks that every offered mirror is a
// base address of the file plus the same rest of the address, and that reading the list
// from the file and from memory gives the same mirrors.
#include "FuzzHome.h"

#include "mirrors/Unit_GetMirrorList.h"
#include "mirrors/Unit_ServerStats.h"

#include <QBuffer>

namespace {

QString File() { return fuzz::ProgramDir() + "mirrors.lst"; }

QStringList Urls(const TMirrorList& list) {
    QStringList urls;
    for (const auto& mirror : list) urls.append(mirror->Url.Url);
    return urls;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpHome();
    // Statistics for a few hosts of the seed lists, so that sorting has something to order.
    fuzz::WriteFile(fuzz::ProgramDir() + "serverstats.txt",
                    "2\r\nftp.kernel.org\t40\t3\t120000\t2\r\nmirror.example.com\t90\t1\t0\t0\r\n"
                    "org\t40\t3\t120000\t2\r\ncom\t90\t1\t0\t0\r\n");
    if (ServerStats().Hosts().size() != 2) fuzz::Fail("statistics not loaded");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the address, the rest the list.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = bytes.indexOf('\n');
    const QString url = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    const QByteArray file = end < 0 ? QByteArray() : bytes.mid(end + 1);
    fuzz::WriteFile(File(), file);

    const std::unique_ptr<TMirrorList> mirrors = GetMirrors(url);
    fuzz::Check(mirrors != nullptr, "no list");
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QStringList urls = Urls(*mirrors);
    fuzz::Check(Urls(*GetMirrorsFrom(url, buffer)) == urls, "file and memory differ");

    // Each mirror is "base address + rest" with the same rest for all, and one of them is
    // the line that matched: its base address occurs in the address, and the rest is what
    // follows as many characters of the address as that base address has.
    if (!urls.isEmpty()) {
        fuzz::Check(file.count('\n') + 1 >= urls.size(), "more mirrors than lines");
        bool found = false;
        for (qsizetype cut = 0; cut <= url.size() && !found; ++cut) {
            const QString tail = url.mid(cut);
            if (!std::all_of(urls.begin(), urls.end(),
                             [&](const QString& u) { return u.endsWith(tail); }))
                continue;
            found = std::any_of(urls.begin(), urls.end(), [&](const QString& u) {
                return u.size() == url.size() && url.contains(u.left(cut));
            });
        }
        fuzz::Check(found, "mirrors are not base address and rest", url + "\n" + urls.join('\n'));
    }

    ServerStats().SortMirrors(*mirrors);
    fuzz::Check(mirrors->Count() == urls.size(), "sorting lost mirrors");
    int previous = -1;
    for (const auto& m : *mirrors) {
        const int key = m->HostAvgPing == TFileMirror::kNoPing ? m->DomainAvgPing : m->HostAvgPing;
        fuzz::Check(key >= previous, "mirrors not ordered by ping");
        previous = key;
        fuzz::Check(mirrors->GetMirror(m->Url.Url) != nullptr, "GetMirror misses a mirror");
    }
    return 0;
}
