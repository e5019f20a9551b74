/*
 * Runs nginx out of one temporary folder that holds its certificate, configuration, served files
 * and logs. Start makes the certificate first, because the configuration names its files, then
 * picks ports, writes the configuration and launches the process. Slow locations and redirects
 * become text only in WriteConfig, so they must be known before Start. Served files are looked up
 * on disk per request and can be added at any time.
 */
#include "support/NginxServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>


// nginx creates the last level of its temporary paths (tmp/body and so on) but not the parent, so
// tmp must exist before it starts.
NginxServer::NginxServer(QList<SlowLocation> slowLocations) : slow_(std::move(slowLocations)) {
    QDir().mkpath(Root());
    QDir().mkpath(dir_.path() + "/tmp");
}

QString NginxServer::HttpUrl(const QString& path) const {
    return "http://127.0.0.1:" + QString::number(httpPort_) + path;
}

QString NginxServer::HttpsUrl(const QString& path) const {
    return "https://127.0.0.1:" + QString::number(httpsPort_) + path;
}

void NginxServer::AddFile(const QString& relativePath, const QByteArray& data) const {
    const QString path = Root() + "/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
}

bool NginxServer::MakeCertificate() {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted, so nginx can load it without a passphrase. The
    // subjectAltName is needed because clients check an IP address against that field.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", dir_.path() + "/key.pem", "-out", CaFile()});
    // This is also false when openssl could not be started; errorString() then gives the reason,
    // while a nonzero exit is explained by the merged output.
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        error_ = "openssl: " + QString::fromLocal8Bit(openssl.readAll()) + openssl.errorString();
        return false;
    }
    return true;
}

// Needs both ports set, and runs again for each attempt because they are part of the text. A slow
// location "/slow/" with "100k" becomes "location /slow/ { limit_rate 100k; }".
bool NginxServer::WriteConfig() const {
    const QString d = dir_.path();
    QString locations;
    for (const SlowLocation& slow : slow_)
        locations += QString("    location %1 { limit_rate %2; }\n").arg(slow.path, slow.limitRate);
    // The "=" form matches the exact path and wins over prefix locations, so a redirect inside a
    // slow folder still applies.
    for (const auto& [path, target] : redirects_)
        locations += QString("    location = %1 { return 302 %2; }\n").arg(path, target);
    // One process serves everything: a worker forked by a master would outlive a killed
    // test program (only the master is tied to it).
    const QString config = QString(
        "master_process off;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path %1/tmp/body;\n"
        "  proxy_temp_path %1/tmp/proxy;\n"
        "  fastcgi_temp_path %1/tmp/fastcgi;\n"
        "  uwsgi_temp_path %1/tmp/uwsgi;\n"
        "  scgi_temp_path %1/tmp/scgi;\n"
        "  default_type application/octet-stream;\n"
        "  keepalive_requests 10000;\n"
        "  server {\n"
        "    listen 127.0.0.1:%2;\n"
        "    listen 127.0.0.1:%3 ssl;\n"
        "    ssl_certificate %1/cert.pem;\n"
        "    ssl_certificate_key %1/key.pem;\n"
        "    root %1/www;\n"
        "%4"
        "  }\n"
        "}\n")
        .arg(d, QString::number(httpPort_), QString::number(httpsPort_), locations);
    QFile file(d + "/nginx.conf");
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(config.toUtf8()) == config.toUtf8().size();
}

bool NginxServer::Start() {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    if (!MakeCertificate()) return false;
    // A free port can be taken by someone else before nginx binds it: try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        httpPort_ = FreeLoopbackPort();
        httpsPort_ = FreeLoopbackPort();
        // The two calls can return the same port, which cannot serve both HTTP and HTTPS; that
        // uses up one of the three attempts.
        if (httpPort_ == httpsPort_ || !WriteConfig()) continue;
        const QString d = dir_.path();
        // -e covers messages logged before the configuration is read. "daemon off" keeps nginx in
        // the foreground, so the process started here is the server itself.
        if (process_.Start("nginx", {"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf", "-g",
                                     "daemon off;"},
                           httpPort_, d + "/output.log", &error_))
            return true;
    }
    return false;
}
