#pragma once

#include "support/ChildServer.h"

#include <QString>
#include <QTemporaryDir>

// vsftpd with anonymous logins on a free loopback port, serving Root(), from a
// configuration generated in a temporary folder. It runs as the launching user (root
// included: no user switch, no chroot, no seccomp sandbox), passive ports in a loopback
// range, active mode allowed. Logins other than anonymous are refused with 530.
class VsftpdServer {
public:
    // maxRate: bytes per second of every transfer (0: no limit).
    explicit VsftpdServer(int maxRate = 0);

    bool Start();
    QString Error() const { return error_; }

    QString Root() const { return dir_.path() + "/root"; } // the login folder
    quint16 Port() const { return port_; }
    // The address of a file under Root(). The server does not chroot, and an address's path
    // is absolute on the server: it names the folder's real path.
    QString Url(const QString& path) const; // path starts with "/"

    void AddFile(const QString& relativePath, const QByteArray& data) const;

private:
    bool WriteConfig(quint16 passiveLow) const;

    QTemporaryDir dir_;
    int maxRate_ = 0;
    quint16 port_ = 0;
    QString error_;
    ChildServer process_;
};
