#include "engine/Unit_CombineParts.h"

#include "engine/PartFiles.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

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

// The first byte of the first part file still on disk, or -1 when there is none.
qint64 FirstRemainingPart(const QString& base) {
    const std::vector<TPartFile> parts = PartFiles(base);
    return parts.empty() ? -1 : parts.front().start;
}

} // namespace

TCombineParts* TCombineParts::Start(const TJob& job, THandlers handlers) {
    auto* combine = new TCombineParts(job, std::move(handlers));
    combine->Thread_ = std::thread([combine] { combine->Execute(); });
    return combine;
}

TCombineParts::TCombineParts(const TJob& job, THandlers handlers)
    : QObject(QCoreApplication::instance()), Job_(job), Handlers_(std::move(handlers)) {}

TCombineParts::~TCombineParts() {
    Cancelled_ = true; // a join cut short at exit resumes at the next start
    if (Thread_.joinable()) Thread_.join();
}

void TCombineParts::Message(const QString& text) {
    QMetaObject::invokeMethod(this, [this, text] {
        if (Handlers_.OnMessage) Handlers_.OnMessage(text);
    }, Qt::QueuedConnection);
}

void TCombineParts::Execute() {
    bool complete = false;
    try {
        const QString first = Job_.TmpFileName + ".0";
        if (Job_.RemoteFSize == -1) {
            const QFileInfo part(first);
            Job_.RemoteFSize = part.exists() ? part.size() : 0;
        }
        UpdatePending_ = true;
        QMetaObject::invokeMethod(this, [this] { UpdateInfo(0); }, Qt::QueuedConnection);

        QDir().mkpath(QFileInfo(Job_.LclFileName).absolutePath());
        // A fresh join starts from an empty file; a resumed one keeps what was joined
        // before the first part still on disk.
        qint64 resumeAt = QFile::exists(first) ? 0 : FirstRemainingPart(Job_.TmpFileName);
        // The first part becomes the output itself when both lie on one file system: its
        // bytes need no copy. To the resume rule this is a join interrupted after part 0.
        if (resumeAt == 0 && Job_.RemoteFSize > 0 &&
            ::rename(Native(first).constData(), Native(Job_.LclFileName).constData()) == 0) {
            resumeAt = FirstRemainingPart(Job_.TmpFileName);
            if (resumeAt < 0) resumeAt = QFileInfo(Job_.LclFileName).size();
        }
        const bool resuming = resumeAt > 0;
        Fd out(::open(Native(Job_.LclFileName).constData(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | (resuming ? 0 : O_TRUNC), 0644));
        // Only ever cut back: a first remaining part beyond the output's end means a part
        // is missing, which the loop reports; the gap is never filled with zeros.
        if (out.get() < 0 ||
            (resuming && resumeAt < FileLength(out.get()) && ::ftruncate(out.get(), resumeAt) != 0) ||
            ::lseek(out.get(), 0, SEEK_END) < 0) {
            Message(Translate("Couldn't open") + " " + Job_.LclFileName);
        } else {
            qint64 position = FileLength(out.get());
            Total_ = position;
            std::vector<char> buffer; // only when the kernel cannot copy between the files
            while (position < Job_.RemoteFSize && !Cancelled_) {
                const QString partName = Job_.TmpFileName + "." + QString::number(position);
                Fd in(::open(Native(partName).constData(), O_RDONLY | O_CLOEXEC));
                if (in.get() < 0) {
                    Message(Translate("Couldn't open") + " " + partName);
                    break;
                }
                bool failed = false;
                for (;;) {
                    ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr,
                                                  size_t(kStep), 0);
                    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                                  errno == EOPNOTSUPP)) {
                        buffer.resize(kBufferSize);
                        n = ::read(in.get(), buffer.data(), buffer.size());
                        if (n > 0 && ::write(out.get(), buffer.data(), size_t(n)) != n) n = -1;
                    }
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        failed = true;
                        break;
                    }
                    if (n == 0) break;
                    Total_ += n;
                    // one update waits on the main thread at a time; it shows the newest total
                    if (!UpdatePending_.exchange(true))
                        QMetaObject::invokeMethod(this, [this] { UpdateInfo(Total_.load()); },
                                                  Qt::QueuedConnection);
                    if (Cancelled_) break;
                }
                // The part goes only once its bytes are on disk in the output.
                if (failed || Cancelled_ || ::fsync(out.get()) != 0) {
                    if (failed) Message(Translate("Couldn't write") + " " + Job_.LclFileName);
                    break;
                }
                in.Close();
                ::unlink(Native(partName).constData());
                position = FileLength(out.get());
            }
            complete = position >= Job_.RemoteFSize && !Cancelled_;
            if (!out.Close()) complete = false;
        }
    } catch (...) {
        ReportCurrentException("procedure TCombineParts.Execute");
    }
    if (Cancelled_) return; // being destroyed: nothing may be reported any more
    QMetaObject::invokeMethod(this, [this, complete] { Finish(complete); }, Qt::QueuedConnection);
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
        if (Thread_.joinable()) Thread_.join();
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
