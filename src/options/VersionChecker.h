#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class THttpCli;
struct TRequestOutcome;

// What the update file's first line announces: four fields, each ended by "#"; a field
// without its "#" reads as empty.
struct TVersionFile {
    QString Version;     // such as "1.50"
    QString DownloadUrl; // the installer or a page about the new version
    QString News;        // shown under "New in this version:"
};

// The first line of an answer (lines end at CR, LF or CR LF) split into its fields.
TVersionFile ParseVersionFile(const QByteArray& answer);

// The offer of a new version, translated.
QString VersionOfferText(const TVersionFile& file);

// A version text as a number ("1.50" -> 1.5): digits with at most one "." between them;
// nothing for anything else.
std::optional<double> VersionNumber(const QString& text);

// Asks the product's web site (the WebSiteHost option) for "/zv_ver.txt" and offers a
// version newer than LatestCheckedVersion once; otherwise the status bar says the program
// is up to date. A server that cannot be reached or answers garbage changes nothing and
// shows nothing. A downloaded installer is only added to the list, never run.
class TVersionChecker : public QObject {
public:
    explicit TVersionChecker(QObject* parent = nullptr);
    ~TVersionChecker() override;

    // The Yes/No offer with its whole text; true for Yes.
    std::function<bool(const QString& text)> OnOffer;
    // Yes on an installer (an address ending in ".exe"): add it as a download.
    std::function<void(const QString& url)> OnAddDownload;
    // Yes on any other address: open it with the desktop's handler.
    std::function<void(const QString& url)> OnOpenPage;
    // The idle text of the status bar.
    std::function<void(const QString& text)> OnStatusText;

    // Starts the request and returns at once; a check still running is replaced.
    void CheckNewVersions();
    bool Busy() const;

    // The most of an answer that is read: a first line is never longer.
    static constexpr qsizetype kMaxAnswer = 16 * 1024;

private:
    void DocumentData(QByteArrayView data);
    void GetPageRequestDone(const TRequestOutcome& outcome);
    void Evaluate();

    std::unique_ptr<THttpCli> Client_;
    QByteArray Received_;
    bool Finished_ = false; // the first line is complete: the rest is not wanted
};
