#pragma once

#include "support/ChildServer.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

// nginx serving the files of a temporary folder over HTTP and HTTPS on free loopback
// ports, from a configuration generated in that folder (pid, logs and temporary files
// too, so it runs as root or not). The HTTPS certificate is self-signed for 127.0.0.1 and
// made at start; CaFile() is the file a client must trust.
class NginxServer {
public:
    // A folder of the served tree whose responses are slowed down to limitRate
    // (nginx's per-connection limit_rate syntax: "100k").
    struct SlowLocation {
        QString path; // "/slow/"
        QString limitRate;
    };

    explicit NginxServer(QList<SlowLocation> slowLocations = {});

    // Starts nginx; false with Error() when it cannot.
    bool Start();
    QString Error() const { return error_; }

    QString Root() const { return dir_.path() + "/www"; } // the served files
    QString CaFile() const { return dir_.path() + "/cert.pem"; }
    quint16 HttpPort() const { return httpPort_; }
    quint16 HttpsPort() const { return httpsPort_; }
    QString HttpUrl(const QString& path) const;  // path starts with "/"
    QString HttpsUrl(const QString& path) const;

    // Writes a file under Root().
    void AddFile(const QString& relativePath, const QByteArray& data) const;
    // Before Start: a request for path (on either port) is relocated to target with a 302.
    void AddRedirect(const QString& path, const QString& target) { redirects_.append({path, target}); }

private:
    bool MakeCertificate();
    bool WriteConfig() const;

    QList<SlowLocation> slow_;
    QList<QPair<QString, QString>> redirects_;
    QTemporaryDir dir_;
    quint16 httpPort_ = 0;
    quint16 httpsPort_ = 0;
    QString error_;
    ChildServer process_;
};
