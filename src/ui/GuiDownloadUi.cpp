#include "ui/GuiDownloadUi.h"

#include "downloads/Downloads.h"
#include "downloads/SiteLogin.h"
#include "desktop/DesktopNotifier.h"
#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_Auth.h"
#include "ui/Unit_Download.h"
#include "ui/Unit_DownloadComplete.h"
#include "ui/Unit_DownloadFileInfo.h"
#include "ui/WindowPosition.h"
#include "ui/main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include "foundation/Unit_Translator.h"
#include <QPointer>

std::unique_ptr<TSaveAsWindow> TGuiDownloadUi::ShowSaveAs(TDownloadForms& forms) {
    // No parent: its own taskbar button.
    auto* form = new TForm_DownloadFileInfo(*System_, forms);
    form->setWindowIcon(Form_.windowIcon().isNull() ? QApplication::windowIcon()
                                                    : Form_.windowIcon());
    form->FirstArgument = Form_.Arguments().value(0);
    QPointer<TForm_Main> mainForm(&Form_);
    form->OnEndProgram = [mainForm] {
        if (mainForm) mainForm->ExitProgram();
    };
    form->OnCategoriesChanged = [mainForm] {
        if (mainForm) mainForm->CategoriesChanged();
    };
    form->ExecDialog = [mainForm](QDialog& dialog) {
        return mainForm ? mainForm->RunDialog(dialog) : dialog.exec();
    };
    form->adjustSize();
    SaveAsWindows_.removeIf([](const QPointer<TForm_DownloadFileInfo>& w) {
        return !w || !w->isVisible();
    });
    PlaceCascaded(form, SaveAsWindows_.isEmpty() ? nullptr : SaveAsWindows_.last().data());
    SaveAsWindows_.append(form);
    form->show();
    form->raise();
    form->activateWindow();
    form->ShowSize(Translate("Contacting host"));
    return std::make_unique<TDownloadFileInfoWindow>(form);
}

void TGuiDownloadUi::PlaceCascaded(QWidget* form, const QWidget* last) {
    const QScreen* screen = Form_.screen() ? Form_.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = form->frameGeometry().size();
    constexpr int step = 24;
    QPoint at;
    if (!last) {
        at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    } else {
        // Below and right of the last one; past the screen's edge the cascade starts again
        // at the screen's top left corner, one step further right each round.
        at = last->pos() + QPoint(step, step);
        if (at.y() + size.height() > area.bottom() || at.x() + size.width() > area.right()) {
            ++CascadeRound_;
            at = area.topLeft() + QPoint(step * (CascadeRound_ % 8), 0);
        }
    }
    at.setX(std::max(area.left(), std::min(at.x(), area.right() - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - size.height())));
    form->move(at);
    MakeSureFormIsOnScreen(form);
}

QList<TForm_DownloadFileInfo*> TGuiDownloadUi::OpenSaveAsWindows() const {
    QList<TForm_DownloadFileInfo*> open;
    for (const QPointer<TForm_DownloadFileInfo>& w : SaveAsWindows_)
        if (w && w->isVisible()) open.append(w);
    return open;
}

std::unique_ptr<TProgressWindow> TGuiDownloadUi::CreateProgress(TDownloadForms& forms) {
    // No parent: its own taskbar button, and it may outlive a hidden main window.
    auto* form = new TForm_Download(forms.Downloader.get());
    QPointer<TForm_Main> mainForm(&Form_);
    form->OnProperties = [mainForm](TLocalDownloadinfo* record) {
        if (mainForm) mainForm->ShowProperties(record);
    };
    return std::make_unique<TDownloadWindow>(form);
}

std::unique_ptr<TCompleteWindow> TGuiDownloadUi::CreateComplete(TDownloadForms& forms) {
    TDownloader* dl = forms.Downloader.get();
    const TLocalDownloadinfo* record = dl->DownloadInfo;
    QPointer<TDownloadSystem> system(System_);
    // No parent: its own taskbar button, and it may outlive a hidden main window. It only
    // shows the address, so it never gets the password.
    const QString url = record->URL ? UrlWithoutPassword(record->URL->Url) : QString();
    auto* form = new TForm_DownloadComplete(url, record->LocalFileName, [system, &forms] {
        if (system) system->AllowFree(&forms);
    });
    // The first at its stored place; one shown while others are open is cascaded from the
    // last of them, so finished downloads never hide each other.
    return std::make_unique<TDownloadCompleteWindow>(form, [this](TForm_DownloadComplete* shown) {
        CompleteWindows_.removeIf([shown](const QPointer<TForm_DownloadComplete>& w) {
            return !w || !w->isVisible() || w == shown;
        });
        if (!CompleteWindows_.isEmpty()) PlaceCascaded(shown, CompleteWindows_.last().data());
        CompleteWindows_.append(shown);
    });
}

TGuiDownloadUi::~TGuiDownloadUi() {
    // Unanswered windows have no parent: they go with the program's download system.
    for (const TAuthQuestion& q : AuthQuestions_)
        delete q.Form.data();
}

void TGuiDownloadUi::AskCredentials(TDownloader*, TPartDownloadSlot* slot) {
    try {
        if (!System_ || !slot || !slot->Mirror) return;
        // A copy: the slot and its mirror may be gone by the time the user answers.
        const TUrl site(slot->Mirror->Url);
        const QString realm = slot->Realm;
        const QString origin = UrlOrigin(site);
        AuthQuestions_.removeIf(
            [](const TAuthQuestion& q) { return !q.Form || q.Form->Answered(); });
        for (const TAuthQuestion& q : AuthQuestions_)
            if (q.Origin == origin && q.Realm == realm) {
                q.Form->show();
                q.Form->raise();
                return;
            }

        // The host as the address names it, with its port when that is not the usual one:
        // two services of one machine are asked for apart.
        const QString host = site.Url.contains(site.Host + ':' + QString::number(site.Port))
                                 ? site.Host + ':' + QString::number(site.Port)
                                 : site.Host;
        // No parent: its own taskbar button, like the download complete dialog.
        auto* form = new TForm_Auth(host, realm);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->setWindowIcon(Form_.windowIcon().isNull() ? QApplication::windowIcon()
                                                        : Form_.windowIcon());
        QPointer<TDownloadSystem> system(System_);
        form->OnOK = [system, site, realm](const QString& user, const QString& password) {
            if (system) GiveSiteLogin(*system, site, realm, user, password);
        };
        form->OnCancel = [system, site, realm] {
            if (system) RefuseSiteLogin(*system, site, realm);
        };
        QPointer<TForm_Main> mainForm(&Form_);
        QPointer<TForm_Auth> self(form);
        form->OnClosed = [mainForm, self] {
            if (mainForm) mainForm->ObjectsToDestroy.append(self.data());
        };

        // The first at its stored place; one opened beside others is cascaded from the last.
        TForm_Auth* last = nullptr;
        for (const TAuthQuestion& q : AuthQuestions_)
            if (q.Form->isVisible()) last = q.Form;
        form->adjustSize();
        if (last)
            form->move(last->pos() + QPoint(24, 24));
        else if (HasSavedPosition("Form_Auth"))
            LoadPosition(form, "Form_Auth");
        AuthQuestions_.append({origin, realm, form});
        MakeSureFormIsOnScreen(form);
        form->show();
        form->raise();
        form->activateWindow();
    } catch (...) {
        ReportCurrentException(
            "procedure ShowAuthForm(Downloader : TDownloader; Slot : TPartDownloadSlot);");
    }
}

QList<TForm_Auth*> TGuiDownloadUi::OpenCredentialsWindows() const {
    QList<TForm_Auth*> open;
    for (const TAuthQuestion& q : AuthQuestions_)
        if (q.Form && !q.Form->Answered()) open.append(q.Form);
    return open;
}

void TGuiDownloadUi::ShowMessage(const QString& text) {
    ShowMessageBox(&Form_, text, TMessageKind::Warning);
}

void TGuiDownloadUi::HangUp() {
    Form_.HangUpDialUp();
}

void TGuiDownloadUi::ShutDown() {
    Form_.ShutDownComputer();
}

void TGuiDownloadUi::ExitProgram() {
    Form_.ExitProgram();
}

void TGuiDownloadUi::DownloadEnded(const QString& filePath, const QString& error,
                                   bool completeShown) {
    if (completeShown || (Form_.isVisible() && !Form_.isMinimized())) return;
    if (!ReadBool("Options", "ShowDesktopNotifications", true)) return;
    if (!Notifier_) Notifier_ = std::make_unique<TDesktopNotifier>(QDBusConnection::sessionBus());
    Notifier_->DownloadEnded(filePath, error);
}

bool TGuiDownloadUi::ShutdownAfterDownloading() const {
    return Form_.ShutdownAfterDownloading;
}
