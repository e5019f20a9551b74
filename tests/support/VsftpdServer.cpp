/*
 * Runs a vsftpd child process that serves a temporary folder over anonymous FTP. The constructor
 * makes the folders, AddFile fills the served one, and Start picks a port, writes the
 * configuration for it and launches the server. The port stays 0 until Start sets it, so Url gives
 * a usable address only once Start has returned true.
 */
#include "support/VsftpdServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {
// Width of the passive range: a low port of 20000 gives 20000 to 20199. The highest low port Start
// can draw, 29999, ends at 30198, well inside 16 bits.
constexpr int kPassivePorts = 200;
}

VsftpdServer::VsftpdServer(int maxRate) : maxRate_(maxRate) {
    QDir().mkpath(Root());
    // The configuration names this folder as secure_chroot_dir.
    QDir().mkpath(dir_.path() + "/empty");
}

void VsftpdServer::AddFile(const QString& relativePath, const QByteArray& data) const {
    const QString path = Root() + "/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
}

QString VsftpdServer::Url(const QString& path) const {
    // Root() and path both begin with a slash, so plain joining gives one absolute path, such as
    // "/a.bin" below the real root folder.
    return "ftp://127.0.0.1:" + QString::number(port_) + Root() + path;
}

bool VsftpdServer::WriteConfig(quint16 passiveLow) const {
    const QString d = dir_.path();
    const QString config =
        QString("listen=YES\n"
                "listen_ipv6=NO\n"
                "listen_address=127.0.0.1\n"
                "listen_port=%1\n"
                "background=NO\n"
                "anonymous_enable=YES\n"
                "no_anon_password=YES\n"
                "local_enable=NO\n"
                "write_enable=NO\n"
                "anon_root=%2/root\n"
                // As root vsftpd would switch to the "ftp" user, chroot and sandbox itself; none
                // of that works in a private temporary folder, nor is it needed on loopback.
                "run_as_launching_user=YES\n"
                "seccomp_sandbox=NO\n"
                "secure_chroot_dir=%2/empty\n"
                "pasv_enable=YES\n"
                "pasv_address=127.0.0.1\n"
                "pasv_min_port=%3\n"
                "pasv_max_port=%4\n"
                "port_enable=YES\n"
                "connect_from_port_20=NO\n"
                "xferlog_enable=NO\n"
                "syslog_enable=NO\n"
                "vsftpd_log_file=%2/vsftpd.log\n"
                "hide_ids=YES\n"
                "anon_max_rate=%5\n")
            .arg(QString::number(port_), d, QString::number(passiveLow),
                 QString::number(passiveLow + kPassivePorts - 1), QString::number(maxRate_));
    QFile file(d + "/vsftpd.conf");
    // A short write counts as failure; sizes are compared in UTF-8 bytes, not in characters.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(config.toUtf8()) == config.toUtf8().size();
}

bool VsftpdServer::Start() {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    // Each round draws a new port and passive range, because a port that was free when asked for
    // can be taken before vsftpd binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        // vsftpd tries other ports of the range when one is taken.
        const auto passiveLow =
            static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 30000));
        if (!WriteConfig(passiveLow)) continue;
        if (process_.Start("vsftpd", {dir_.path() + "/vsftpd.conf"}, port_,
                           dir_.path() + "/output.log", &error_))
            return true;
    }
    return false;
}
