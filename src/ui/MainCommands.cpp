// The commands of the main window on the downloads of the list.
#include "archive/CompleteActions.h"
#include "archive/Unit_Compression.h"
#include "downloads/Downloads.h"
#include "engine/DMDownloader.h"
#include "foundation/AddressText.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "platform/ShellOpen.h"
#include "ui/DownloadListView.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_AddURL.h"
#include "ui/Unit_Properties.h"
#include "ui/Unit_Viewer.h"
#include "ui/main.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

// Carries out the window's commands on downloads: adding, deleting, pausing, resuming, extracting,
// viewing and editing their properties. Commands work either on the selected rows, through
// SelectedRecords, or on the one row with the focus, through FocusedRecord; the "all" commands
// gather their own records. The work itself goes to System_, whose records may have a downloader
// attached. A downloader without a RetryTimer counts as running, and one with a RetryTimer is
// waiting for its next attempt. UpdateFocusActions enables the menu items to match the focused
// record.
TLDIList TForm_Main::SelectedRecords() const {
    return System_->List().GetSelectedFromList(VDT_Downloads->selectionModel()->selectedRows());
}

// Goes by the current index, which is separate from the selection: a row can have the focus
// without being selected. Callers have to expect null when no row has it.
TLocalDownloadinfo* TForm_Main::FocusedRecord() const {
    const QModelIndex current = VDT_Downloads->currentIndex();
    if (!current.isValid()) return nullptr;
    return System_->List().Node(current.row()).LDI;
}

void TForm_Main::SpeedButton_AddClick() {
    try {
        // Created at first use and then kept, with the window as its parent, so the same dialog
        // serves each later call.
        if (!AddURL_) AddURL_ = new TForm_AddURL(this);
        if (RunDialog(*AddURL_) != QDialog::Accepted) return;
        QString text = AddURL_->ComboBox_URL->currentText().trimmed();
        if (!text.isEmpty() && !text.contains("://")) {
            text = "http://" + text;
            AddURL_->ComboBox_URL->setEditText(text);
        }
        AddUrlText(text);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.SpeedButton_AddClick(Sender: TObject)");
    }
}

// Completes, checks and adds one typed address. The scheme is added here as well, so callers may
// pass text without one. A refused address gets a message and nothing is added.
void TForm_Main::AddUrlText(QString text) {
    text = text.trimmed();
    if (!text.contains("://")) text = "http://" + text;
    auto url = std::make_unique<TUrl>(text);
    if (!IsFetchableUrl(*url)) {
        ShowMessageBox(this, Translate("The URL is not supported for downloading!"),
                       TMessageKind::Warning);
        return;
    }
    // Typed text that reads as no address at all ("hello world") is told, not tried.
    if (!IsAddressText(text)) {
        // Keeps the message box to a usable size: a text of 250 characters is shown as its first
        // 200 and "...".
        const QString shown = text.size() > 200 ? text.left(200) + "..." : text;
        ShowMessageBox(this, Translate("This is not a valid address:") + "\n" + shown,
                       TMessageKind::Warning);
        return;
    }
    System_->AddDownload(std::make_unique<TLocalDownloadinfo>(std::move(url), ""));
}

void TForm_Main::SpeedButton_DeleteClick() {
    DeleteItems(SelectedRecords(), true);
}

// With DeleteWarning a single question covers the whole list, and it is asked only if at least one
// record is not done. Refusing it deletes nothing at all.
void TForm_Main::DeleteItems(const TLDIList& L, bool DeleteWarning) {
    try {
        if (DeleteWarning) {
            bool unfinished = false;
            for (const TLocalDownloadinfo* r : L)
                unfinished |= r->Status != Vocabulary().Done;
            if (unfinished &&
                !ShowMessageBox(
                    this, Translate("One or more of the files are not downloaded. Delete anyway?"),
                    TMessageKind::Question))
                return;
        }
        System_->DeleteDownloads(L);
        VDT_Downloads->setFocus();
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_Main.DeleteItems(L : TLDIList; DeleteWarning : Boolean)");
    }
}

// Pause and schedule share this path and differ in the texts, the status and the picture. The
// question comes before anything is changed, so refusing leaves every selected download as it was.
void TForm_Main::PauseOrSchedule(bool schedule) {
    try {
        const TLDIList selected = SelectedRecords();
        bool noResume = false;
        for (const TLocalDownloadinfo* r : selected)
            if (const TDownloader* dl = System_->AssociatedDownloader(r))
                noResume |= dl->ResumeSupport == rsNo;
        if (noResume &&
            !ShowMessageBox(this,
                            Translate(schedule ? "Resume is not supported for the file(s) you have "
                                                 "selected. Schedule anyway?"
                                               : "Resume is not supported for the file(s) you have "
                                                 "selected. Pause anyway?"),
                            TMessageKind::WarningQuestion))
            return;
        const TVocabulary& v = Vocabulary();
        for (TLocalDownloadinfo* r : selected) {
            if (TDownloader* dl = System_->AssociatedDownloader(r)) dl->Pause();
            // A finished record keeps its status; marking it paused would let ResumeAll1Click
            // start it again.
            if (r->Status == v.Done) continue;
            System_->SetRecordStatus(r, schedule ? v.Scheduled : v.Paused,
                                     schedule ? ImageIndex::Scheduled : ImageIndex::Paused);
        }
    } catch (...) {
        ReportCurrentException(
            schedule ? "procedure TForm_Main.ScheduleDownload1Click(Sender: TObject)"
                     : "procedure TForm_Main.SpeedButton_PauseClick(Sender: TObject)");
    }
}

namespace {
// A waiting retry is cut short; any other record not running is started or queued.
void ResumeRecord(TDownloadSystem& system, TLocalDownloadinfo* r) {
    const TVocabulary& v = Vocabulary();
    if (r->Status == v.Done || r->Status == v.Queued) return;
    TDownloader* dl = system.AssociatedDownloader(r);
    // A downloader with no retry pending is already at work, so it is left alone.
    if (dl && !r->RetryTimer) return;
    if (dl) {
        // The timer goes before the restart, since a record that still has one is taken for
        // waiting.
        r->RetryTimer.reset();
        dl->RestartDownload();
        return;
    }
    system.AddDownload(r);
}
} // namespace

void TForm_Main::SpeedButton_ResumeClick() {
    try {
        for (TLocalDownloadinfo* r : SelectedRecords())
            ResumeRecord(*System_, r);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.SpeedButton_ResumeClick(Sender: TObject)");
    }
}

namespace {
// The main window's side of an extraction started from the list.
class TMainArchiveUi : public TArchiveUi {
public:
    explicit TMainArchiveUi(TForm_Main& form) : form_(form) {}
    void SetBusy(bool busy) override {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void ShowPlainMessage(const QString& text) override {
        ShowMessageBox(&form_, text, TMessageKind::Plain);
    }
    QString ChooseFolder(const QString& startFolder) override {
        // A chooser set on the form takes the place of the system's folder dialog.
        return form_.ChooseExtractFolder
                   ? form_.ChooseExtractFolder(startFolder)
                   : QFileDialog::getExistingDirectory(&form_, Translate("Current folder:"),
                                                       startFolder);
    }

private:
    TForm_Main& form_;
};
} // namespace

void TForm_Main::Extract1Click() {
    try {
        const TLocalDownloadinfo* d = FocusedRecord();
        // The ending is compared in lower case, so "A.ZIP" is accepted as well.
        if (!d || !d->LocalFileName.toLower().endsWith(".zip")) return;
        TMainArchiveUi ui(*this);
        const QString folder = ui.ChooseFolder(QFileInfo(d->LocalFileName).absolutePath());
        // The folder dialog returns an empty text when it is cancelled.
        if (folder.isEmpty()) return;
        ui.ShowPlainMessage(ExtractAndDescribe(d->LocalFileName, folder, ui));
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.Extract1Click(Sender: TObject)");
    }
}

void TForm_Main::ExtractandInstall1Click() {
    try {
        const TLocalDownloadinfo* d = FocusedRecord();
        // without an installer inside (the enabling has looked) nothing happens
        UpdateFocusActions();
        // The enabling already requires a finished .zip file, so neither needs testing again here.
        if (!d || !ExtractInstall1->isEnabled()) return;
        // into a fresh private folder; a damaged installer is never started, and what was
        // left out is told
        TMainArchiveUi ui(*this);
        UnZipAndInstallClick(d->LocalFileName, ui);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.ExtractandInstall1Click(Sender: TObject)");
    }
}

void TForm_Main::ViewAsText1Click() {
    try {
        const TLocalDownloadinfo* d = FocusedRecord();
        if (!d || d->Status != Vocabulary().Done) return;
        TForm_Viewer* viewer = ViewFile(d->LocalFileName, ActiveColorTheme().Background);
        // closed by the user, it is freed by the next tick of the clean-up timer
        viewer->OnClosed = [this, viewer] { ObjectsToDestroy.append(viewer); };
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.ViewAsText1Click(Sender: TObject)");
    }
}

void TForm_Main::Properties1Click() {
    if (TLocalDownloadinfo* d = FocusedRecord()) ShowProperties(d);
}

void TForm_Main::ShowProperties(TLocalDownloadinfo* record) {
    try {
        // Only a record that is still in the list may be used, as the code below reads and writes
        // through its pointer.
        if (!record || !System_->InList(record)) return;
        if (!Properties_) {
            Properties_ = new TForm_Properties(*System_, this);
            Timer2_.setInterval(50);
            // Connected only when the dialog is created. Connecting at each opening would make
            // every tick update the dialog several times.
            connect(&Timer2_, &QTimer::timeout, Properties_, [this] { Properties_->UpdateInfo(); });
        }
        Properties_->ShowDownloadInfo(record);
        // Started once the dialog has its record and stopped as soon as it closes; at 50 ms the
        // shown figures are renewed about 20 times a second.
        Timer2_.start();
        const int result = RunDialog(*Properties_);
        Timer2_.stop();
        // the record may have left the list while the dialog was open
        if (result != QDialog::Accepted || !System_->InList(record)) return;
        // A finished download keeps its path, because the file already lies there; the description
        // can be changed at any time.
        if (record->ImageIndex != ImageIndex::Done)
            record->LocalFileName = Properties_->Edit_SaveTo->text().trimmed();
        record->Description = Properties_->Edit_Description->text();
        record->Save();
        System_->UpdateRow(record);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.ShowProperties(LDI : TLocalDownloadInfo)");
    }
}

void TForm_Main::Redownload1Click() {
    try {
        // Remembered as a record, because rows may move while downloads are added again.
        TLocalDownloadinfo* focused = FocusedRecord();
        for (TLocalDownloadinfo* r : SelectedRecords()) {
            // A record that still has a downloader is skipped, so its file is not removed during
            // the transfer.
            if (System_->AssociatedDownloader(r)) continue;
            if (!r->LocalFileName.isEmpty() && QFile::exists(r->LocalFileName) &&
                !QFile::remove(r->LocalFileName)) {
                ShowMessageBox(this, Translate("Couldn't delete") + " " + r->LocalFileName,
                               TMessageKind::Plain);
                // The old file could not be removed, so this record stays unchanged and the loop
                // goes on with the next.
                continue;
            }
            // Size and part count are forgotten and the part files deleted before the record is
            // added, so the download begins anew instead of continuing.
            r->FileSize = 0;
            r->NumOfParts = -1;
            r->Save();
            r->DeletePartFiles();
            System_->AddDownload(r);
        }
        VDT_Downloads->setFocus();
        const int row = System_->List().AssociatedRow(focused);
        if (row >= 0)
            VDT_Downloads->selectionModel()->setCurrentIndex(System_->List().index(row, 0),
                                                             QItemSelectionModel::NoUpdate);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.Redownload1Click(Sender: TObject)");
    }
}

void TForm_Main::DeleteAll1Click() {
    // Takes the rows of the current view, so records hidden by the category tree are kept. They
    // are collected first, because deleting changes the row numbers.
    TLDIList shown;
    for (int row = 0; row < System_->List().rowCount(); ++row)
        shown.Add(System_->List().Node(row).LDI);
    DeleteItems(shown, true);
}

void TForm_Main::PauseAll1Click() {
    try {
        const TVocabulary& v = Vocabulary();
        // Waiting records are set to paused before the downloaders are stopped, so none of them is
        // still queued by then. The loop runs over a copy of the list.
        const TLDIList all = System_->Downloads;
        for (TLocalDownloadinfo* r : all) {
            if (r->Status != v.Scheduled && r->Status != v.Queued) continue;
            System_->SetRecordStatus(r, v.Paused, ImageIndex::Paused);
        }
        const QList<TDownloader*> running = System_->Downloaders;
        for (TDownloader* dl : running)
            if (System_->Downloaders.contains(dl)) dl->Pause();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.PauseAll1Click(Sender: TObject)");
    }
}

void TForm_Main::ResumeAll1Click() {
    try {
        // Scheduled and failed records have another status and are not started by this.
        const TLDIList paused = System_->Downloads.GetByStatus(Vocabulary().Paused);
        for (TLocalDownloadinfo* r : paused)
            System_->AddDownload(r);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.ResumeAll1Click(Sender: TObject)");
    }
}

void TForm_Main::ClearAllDoneandErrenous1Click() {
    TLDIList finished;
    for (TLocalDownloadinfo* r : System_->Downloads)
        if (r->ImageIndex == ImageIndex::Failed || r->ImageIndex == ImageIndex::Done)
            finished.Add(r);
    DeleteItems(finished, false);
}

void TForm_Main::SpeedButton_HangUpClick() {
    if (ReadBool("Options", "ConnectUsingDialUp", false)) {
        // With a dial-up connection the button only flips the setting, and the status bar is
        // refreshed after it.
        WriteBool("Options", "DisconnectAfterDownload",
                  !ReadBool("Options", "DisconnectAfterDownload", false));
        UpdateStatusBar();
        return;
    }
    ShowMessageBox(this,
                   Translate("This feature is only available for non permanent connections.") +
                       "\r" + Translate("You can change you connection in the options section."),
                   TMessageKind::Plain);
}

// Enter or a double click does what suits the record's state: a running download shows its window,
// a finished one is extracted or opened, a waiting retry starts at once, and an idle one is added
// again. A queued record without a downloader is left alone.
void TForm_Main::ListEnter() {
    try {
        TLocalDownloadinfo* d = FocusedRecord();
        if (!d) return;
        TDownloader* dl = System_->AssociatedDownloader(d);
        if (dl && !d->RetryTimer) {
            System_->ShowDownloadForm(dl);
            return;
        }
        const TVocabulary& v = Vocabulary();
        if (d->Status == v.Done) {
            if (d->LocalFileName.toLower().endsWith(".zip"))
                Extract1Click();
            else
                OpenWithSystem(d->LocalFileName); // a file that is gone is told by the handler
        } else if (d->Status != v.Queued && !d->RetryTimer) {
            System_->AddDownload(d);
        } else if (dl && d->RetryTimer) {
            // The same steps as in ResumeRecord: drop the timer, then restart the existing
            // downloader.
            d->RetryTimer.reset();
            dl->RestartDownload();
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.VDT_DownloadsDblClick(Sender: TObject)");
    }
}

// Has to run whenever the focus or the focused record's status changes. With no focused row d is
// null and all these actions are disabled.
void TForm_Main::UpdateFocusActions() {
    const TLocalDownloadinfo* d = FocusedRecord();
    const TVocabulary& v = Vocabulary();
    const bool done = d && d->Status == v.Done;
    for (QAction* a : {Pause1, Resume1, Schedule1})
        a->setEnabled(d && !done);
    Redownload1->setEnabled(d && (done || d->Status == v.Paused || d->Status == v.Scheduled));
    const bool archive = done && d->LocalFileName.toLower().endsWith(".zip");
    Extract1->setEnabled(archive);
    // Looking for the installer reads the archive: only again when another file has the focus.
    if (archive && d->LocalFileName != InstallerCheckedFor_) {
        // Going from a.zip to b.txt and back reads a.zip once: b.txt is no archive and leaves the
        // remembered name alone.
        InstallerCheckedFor_ = d->LocalFileName;
        InstallerFound_ = CompleteButtonsFor(d->LocalFileName).unZipAndInstall;
    }
    // InstallerFound_ may still belong to an archive looked at earlier, so it counts only while
    // the focused file is an archive.
    ExtractInstall1->setEnabled(archive && InstallerFound_);
    ViewAsText1->setEnabled(done);
    Properties1->setEnabled(d != nullptr);
}
