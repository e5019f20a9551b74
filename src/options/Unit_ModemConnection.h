#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDialUpWatch;

// The machine's dial-up connections (NetworkManager's modem, mobile broadband and PPP
// profiles): their names for the options dialog, Resume All when one comes up, and
// hanging them up when all downloads are complete. The program never dials itself.
class TModemConnection {
public:
    // Lists the dial-up profiles and starts watching for one to come up.
    TModemConnection();
    ~TModemConnection();
    TModemConnection(const TModemConnection&) = delete;
    TModemConnection& operator=(const TModemConnection&) = delete;

    // Takes down every active dial-up connection, whichever profile it belongs to;
    // Ethernet, Wi-Fi and other connections stay up.
    void Disconnect();

    // A dial-up connection came up: with AlwaysDownloadWhenConnected (default true) the
    // main window's Resume All runs.
    void OnConnect();
    // The main window's Resume All command.
    std::function<void()> OnResumeAll;

    QString EntryName;   // the entry chosen in the options, kept for the options dialog
    QStringList Entries; // the dial-up profiles' names when the watcher was made

private:
    std::unique_ptr<TDialUpWatch> Watch_;
};

// Shuts the machine down.
class TWinReboot {
public:
    // Shut down and power off through the session manager. False when that was refused
    // (why says why); the program then keeps running.
    static bool WinExit(QString* why = nullptr);
};
