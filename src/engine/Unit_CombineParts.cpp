#include "engine/Unit_CombineParts.h"

#include "engine/PartFiles.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "platform/ThreadHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QThreadPool>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies in large steps: the kernel moves the bytes (no user buffer), and the progress
// still advances several times per part.
constexpr qint64 kStep = 8 * 1024 * 1024;
constexpr size_t kBufferSize = 65536;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

qint64 FileLength(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Parts of base other than the first, by first byte.
std::vector<TPartFile> LaterParts(const QString& base) {
    std::vector<TPartFile> parts = PartFiles(base);
    std::erase_if(parts, [](const TPartFile& p) { return p.start == 0; });
    return parts;
}

bool SyncFolderOf(const QString& path) {
    Fd folder(::open(Native(QFileInfo(path).absolutePath()).constData(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.get() >= 0 && ::fsync(folder.get()) == 0;
}

// Joins run on threads kept for them: most joins of a batch of small files are a flush and
// a rename, far shorter than making a thread for each.
QThreadPool& JoinThreads() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // outlives every join: a static pool would wait at exit
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

TCombineParts* TCombineParts::Start(const TJob& job, THandlers handlers) {
    auto* combine = new TCombineParts(job, std::move(handlers));
    auto task = std::make_shared<std::packaged_task<void()>>([combine] { combine->Execute(); });
    combine->Done_ = task->get_future();
    JoinThreads().start([task] { (*task)(); });
    return combine;
}

TCombineParts::TCombineParts(const TJob& job, THandlers handlers)
    : QObject(QCoreApplication::instance()), Job_(job), Handlers_(std::move(handlers)) {}

TCombineParts::~TCombineParts() {
    Cancelled_ = true; // a join cut short at exit resumes at the next start
    if (Done_.valid()) Done_.wait();
}

void TCombineParts::Message(const char* english, const QString& file) {
    // texts are translated on the main thread, where the translator lives
    const QString key = QString::fromLatin1(english);
    QMetaObject::invokeMethod(this, [this, key, file, handOff = THandOff()] {
        handOff.Take();
        if (Handlers_.OnMessage) Handlers_.OnMessage(Translate(key) + " " + file);
    }, Qt::QueuedConnection);
}

// Appends the bytes of in to out; false when reading or writing failed.
bool TCombineParts::Append(int in, int out) {
    std::vector<char> buffer; // only when the kernel cannot copy between the files
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(kStep), 0);
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            buffer.resize(kBufferSize);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && ::write(out, buffer.data(), size_t(n)) != n) n = -1;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        Total_ += n;
        // one update waits on the main thread at a time; it shows the newest total
        if (!UpdatePending_.exchange(true)) {
            QMetaObject::invokeMethod(this, [this, handOff = THandOff()] {
                handOff.Take();
                UpdateInfo(Total_.load());
            }, Qt::QueuedConnection);
        }
        if (Cancelled_) return true;
    }
}

// The later parts are appended to the first part file, which is flushed to disk once at
// the end; only then are they deleted, and the grown first part becomes the output. Every
// state a crash can leave is one the join resumes from: the first part file and every part
// whose bytes are not yet on disk there are still on disk. A part that begins inside the first part's bytes and
// reaches at least as far was being appended (or not yet deleted) when the join stopped:
// the first part is cut back to its start and it is appended again. One that ends inside
// the first part's bytes adds nothing and goes.
bool TCombineParts::JoinInto(const QString& carrier) {
    Fd out(::open(Native(carrier).constData(), O_WRONLY | O_CLOEXEC));
    if (out.get() < 0) {
        Message("Couldn't open", carrier);
        return false;
    }
    // Parts whose bytes the first part holds now, deleted once those are on disk.
    std::vector<QByteArray> joined;
    const std::vector<TPartFile> later =
        Job_.SinglePart ? std::vector<TPartFile>() : LaterParts(Job_.TmpFileName);
    for (const TPartFile& part : later) {
        if (Cancelled_) return false;
        if (part.start >= Job_.RemoteFSize) {
            ::unlink(Native(part.path).constData()); // nothing of the file lies there
            continue;
        }
        const qint64 length = FileLength(out.get());
        if (part.start > length) {
            // a gap is never filled: the part before it is missing or short
            Message("Couldn't open", Job_.TmpFileName + "." + QString::number(length));
            return false;
        }
        if (part.start + part.size < length) {
            // the first part already holds these bytes and more (it ran past its range,
            // or took this range over): the shorter copy goes
            joined.push_back(Native(part.path));
            continue;
        }
        if ((part.start < length && ::ftruncate(out.get(), part.start) != 0) ||
            ::lseek(out.get(), 0, SEEK_END) < 0) {
            Message("Couldn't write", carrier);
            return false;
        }
        Total_ = part.start;
        Fd in(::open(Native(part.path).constData(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) {
            Message("Couldn't open", part.path);
            return false;
        }
        if (!Append(in.get(), out.get())) {
            Message("Couldn't write", carrier);
            return false;
        }
        joined.push_back(Native(part.path));
    }
    if (Cancelled_) return false;
    const qint64 length = FileLength(out.get());
    // bytes past the end of the file (a part that ran over) are cut; a short file fails
    if (length < Job_.RemoteFSize) {
        Message("Couldn't open", Job_.TmpFileName + "." + QString::number(length));
        return false;
    }
    if (length > Job_.RemoteFSize && ::ftruncate(out.get(), Job_.RemoteFSize) != 0) return false;
    Total_ = Job_.RemoteFSize;
    // The parts go only once their bytes are on disk in the first part.
    if (Cancelled_ || ::fsync(out.get()) != 0 || !out.Close()) return false;
    for (const QByteArray& path : joined) ::unlink(path.constData());
    return true;
}

// Moves the finished first part to the output: a rename on one file system, else a copy
// that the first part outlives until the copy is on disk.
bool TCombineParts::Deliver(const QString& first) {
    if (Job_.BeforeDelivery) Job_.BeforeDelivery();
    const QByteArray from = Native(first), to = Native(Job_.LclFileName);
    if (::rename(from.constData(), to.constData()) == 0) return SyncFolderOf(Job_.LclFileName);
    if (errno != EXDEV) {
        Message("Couldn't open", Job_.LclFileName); // no file can be made there
        return false;
    }
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (in.get() < 0 || out.get() < 0) {
        Message("Couldn't open", in.get() < 0 ? first : Job_.LclFileName);
        return false;
    }
    Total_ = 0;
    if (!Append(in.get(), out.get()) || Cancelled_ || ::fsync(out.get()) != 0 || !out.Close()) {
        if (!Cancelled_) Message("Couldn't write", Job_.LclFileName);
        return false;
    }
    in.Close();
    ::unlink(from.constData());
    return true;
}

void TCombineParts::Execute() {
    bool complete = false;
    try {
        const QString first = Job_.TmpFileName + ".0";
        if (Job_.RemoteFSize == -1) Job_.RemoteFSize = QFileInfo(first).size();
        UpdatePending_ = true;
        QMetaObject::invokeMethod(this, [this, handOff = THandOff()] {
            handOff.Take();
            UpdateInfo(0);
        }, Qt::QueuedConnection);

        QDir().mkpath(QFileInfo(Job_.LclFileName).absolutePath());
        // Without its first part there is nothing to join into; a file already at the
        // output's place is never touched then.
        if (QFileInfo::exists(first))
            complete = JoinInto(first) && !Cancelled_ && Deliver(first);
        else
            Message("Couldn't open", first);
        complete = complete && !Cancelled_;
    } catch (...) {
        ReportCurrentException("procedure TCombineParts.Execute");
    }
    if (Cancelled_) return; // being destroyed: nothing may be reported any more
    QMetaObject::invokeMethod(this, [this, complete, handOff = THandOff()] {
        handOff.Take();
        Finish(complete);
    }, Qt::QueuedConnection);
}

void TCombineParts::UpdateInfo(qint64 total) {
    try {
        UpdatePending_ = false;
        const qint64 size = Job_.RemoteFSize;
        const double percent = size > 0 ? double(total) / double(size) * 100.0 : 0.0;
        const QString status = Vocabulary().CombiningFiles + " (" +
                               QString::number(qint64(std::nearbyint(percent))) + "%)";
        if (status == LastStatus_) return;
        LastStatus_ = status;
        if (Handlers_.OnStatus) Handlers_.OnStatus(status);
    } catch (...) {
        ReportCurrentException("procedure TCombineParts.UpdateInfo");
    }
}

QStringList TCombineParts::VirusScannerCommand(const QString& file) {
    const QString program = ReadString("Options", "AntivirusExecutablePath", "");
    if (program.isEmpty()) return {};
    QStringList command{program};
    command += QProcess::splitCommand(ReadString("Options", "AntivirusExecutableParameters", ""));
    command += file;
    return command;
}

void TCombineParts::Finish(bool complete) {
    try {
        if (Done_.valid()) Done_.wait();
        UpdateInfo(Total_.load());
        if (ReadBool("Options", "VirusChecking", false)) {
            const QStringList command = VirusScannerCommand(Job_.LclFileName);
            // started with an argument list: a file name can never become a command
            if (!command.isEmpty()) QProcess::startDetached(command.first(), command.mid(1));
        }
        if (Handlers_.OnFilesCombined) Handlers_.OnFilesCombined(complete);
    } catch (...) {
        ReportCurrentException("procedure TCombineParts.OnTerminateProc(Sender: TObject)");
    }
    deleteLater();
}
