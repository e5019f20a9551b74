/*
 * Builds the prompt around a downloader that is already at work: while the user edits the path,
 * ShowSize and ShowError write what has been learnt into one shared label. Accept puts the chosen
 * path into the downloader's record and only then hands it to the system, which starts or queues
 * it. Cancel aborts the downloader if the system still lists it. Both just hide the window; the
 * objects are released through the forms holder.
 */
#include "ui/SaveAsPrompt.h"

#include "downloads/Downloads.h"
#include "downloads/Unit_Category.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/Paths.h"
#include "ui/Colors.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TSaveAsPrompt::TSaveAsPrompt(TDownloadSystem& system, TDownloadForms& forms, QWidget* parent)
    : QDialog(parent), System_(system), Forms_(forms) {
    setObjectName("Form_DownloadFileInfo");
    setWindowTitle(Translate("Save As"));
    TLocalDownloadinfo* record = forms.Downloader->DownloadInfo;
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(Translate("URL:")), 0, 0);
    auto* url = new QLabel(record->URL ? UrlWithoutPassword(record->URL->Url) : QString());
    url->setObjectName("Label_URL");
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    url->setWordWrap(true);
    grid->addWidget(url, 0, 1, 1, 2);
    grid->addWidget(new QLabel(Translate("Size:")), 1, 0);
    Label_Size = new QLabel(Translate("Contacting host"));
    grid->addWidget(Label_Size, 1, 1, 1, 2);
    grid->addWidget(new QLabel(Translate("Save to:")), 2, 0);
    QString folder = ReadString("Options", "DefaultDownloadDirectory", UserDownloadFolder());
    // The category's own folder wins over the default one from the options.
    if (record->Category && !record->Category->SaveFolder.isEmpty())
        folder = record->Category->SaveFolder;
    Edit_Path = new QLineEdit(JoinPath(folder, TDownloadSystem::PlainFileName(*record->URL)));
    Edit_Path->setMinimumWidth(360);
    grid->addWidget(Edit_Path, 2, 1);
    auto* browse = new QToolButton;
    browse->setText("...");
    grid->addWidget(browse, 2, 2);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, Translate("Save As"), Edit_Path->text());
        // An empty result means the picker was cancelled, so the typed path stays.
        if (!path.isEmpty()) Edit_Path->setText(path);
    });
    auto* buttons = new QDialogButtonBox;
    Button_Start = buttons->addButton(Translate("Download"), QDialogButtonBox::AcceptRole);
    buttons->addButton(Translate("Cancel"), QDialogButtonBox::RejectRole);
    Button_Start->setDefault(true);
    grid->addWidget(buttons, 3, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { Cancel(); });
}

void TSaveAsPrompt::ShowSize(const QString& text) {
    Label_Size->setText(text);
}

void TSaveAsPrompt::ShowError(const QString& text, TColor color) {
    Label_Size->setText(text);
    QPalette pal = Label_Size->palette();
    pal.setColor(QPalette::WindowText, ToQColor(color));
    Label_Size->setPalette(pal);
    // After an error only Cancel is left; nothing in this class enables the button again.
    Button_Start->setEnabled(false);
}

void TSaveAsPrompt::Accept() {
    TDownloader* dl = Forms_.Downloader.get();
    TLocalDownloadinfo* record = dl->DownloadInfo;
    const QString path = Edit_Path->text().trimmed();
    // With no file name to save under, the prompt stays open and the record is untouched.
    if (path.isEmpty() || QFileInfo(path).isDir()) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The name must be settled before the start below. The callback makes names held by other
    // downloads count as taken, even when no such file is on disk yet.
    record->LocalFileName =
        UniqueFileName(QFileInfo(path).absoluteFilePath(),
                       [this](const QString& p) { return System_.Downloads.FileInUse(p); });
    hide();
    System_.TryToStartDownload(dl);
    // Queued: its downloader is not needed again.
    if (!System_.Downloaders.contains(dl)) System_.AllowFree(&Forms_);
}

// Also reached through reject(), so Esc and the window's close button drop the download just as
// the button does.
void TSaveAsPrompt::Cancel() {
    hide();
    TDownloader* dl = Forms_.Downloader.get();
    if (System_.Downloaders.contains(dl)) dl->Abort(); // the record goes with its files
}
