/*
 * Reads the page cache's state without disturbing it: ResidentShare maps the file and asks mincore
 * about its pages, never touching the mapped bytes, and DirtyMiB parses one line of /proc/meminfo.
 */
#include "PageCache.h"

#include <QFile>

#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

double ResidentShare(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    double share = -1;
    // An empty file has no pages and cannot be mapped, so it keeps -1.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            // Rounded up, as mincore fills one byte per page begun: 10000 bytes in 4096-byte pages
            // need 3.
            std::vector<unsigned char> pages((size_t(st.st_size) + size_t(page) - 1) /
                                             size_t(page));
            if (::mincore(map, size_t(st.st_size), pages.data()) == 0) {
                size_t resident = 0;
                // Only the lowest bit tells whether the page is resident.
                for (unsigned char p : pages)
                    resident += p & 1;
                share = double(resident) / double(pages.size());
            }
            ::munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return share;
}

double DirtyMiB() {
    QFile meminfo("/proc/meminfo");
    if (!meminfo.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (!line.startsWith("Dirty:")) continue;
        bool ok = false;
        // "Dirty:   2048 kB" becomes "2048 kB" once cut and simplified, which gives 2 MiB.
        const double kb = line.mid(6).simplified().split(' ').value(0).toDouble(&ok);
        return ok ? kb / 1024.0 : -1;
    }
    return -1;
}
