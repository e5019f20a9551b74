/*
 * Links the machine's dial-up state to the downloads: the watcher made in the constructor calls
 * OnConnect, which runs OnResumeAll if the option allows it. Hanging up and powering off are
 * separate requests, and exceptions are reported here instead of reaching the caller.
 */
#include "options/Unit_ModemConnection.h"

#include "foundation/Unit_Registry.h"
#include "platform/ErrorReport.h"
#include "platform/NetworkManager.h"
#include "platform/PowerOff.h"

TModemConnection::TModemConnection() {
    try {
        Watch_ = std::make_unique<TDialUpWatch>();
        Watch_->OnConnect = [this](const QString&) { OnConnect(); };
        Entries = DialUpEntries();
    } catch (...) {
        ReportCurrentException("constructor TModemConnection.Create");
    }
}

// Defined here because the unique_ptr needs the complete TDialUpWatch to delete it, and the header
// just declares that class.
TModemConnection::~TModemConnection() = default;

void TModemConnection::Disconnect() {
    try {
        for (const QDBusObjectPath& active : ActiveDialUpConnections())
            if (!DeactivateConnection(active))
                ReportError("procedure TModemConnection.Disconnect", active.path());
    } catch (...) {
        ReportCurrentException("procedure TModemConnection.Disconnect");
    }
}

void TModemConnection::OnConnect() {
    try {
        // The option is read at each connection, so a change applies without a restart.
        if (ReadBool("Options", "AlwaysDownloadWhenConnected", true) && OnResumeAll)
            OnResumeAll();
    } catch (...) {
        ReportCurrentException("procedure TModemConnection.OnConnect(Sender: TObject)");
    }
}

bool TWinReboot::WinExit(QString* why) {
    try {
        return RequestPowerOff(why);
    } catch (...) {
        ReportCurrentException("function TWinReboot.WinExit(flags: integer): boolean");
        return false;
    }
}
