/*
 * Switches on the certificate and host name checks of a curl handle and, if an extra authority
 * file is given, replaces its CA setting with the system bundle and that file joined in memory.
 */
#include "platform/TlsTrust.h"

#include <QFile>

namespace {

// The system bundle as libcurl would load it by default, read once per process.
const QByteArray& SystemBundle(CURL* easy) {
    static const QByteArray bundle = [easy] {
        char* path = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &path);
        QByteArray text;
        if (path) {
            QFile file(QFile::decodeName(path));
            if (file.open(QIODevice::ReadOnly)) text = file.readAll();
        }
        return text;
    }();
    return bundle;
}

} // namespace

bool ApplyTlsTrust(CURL* easy, const QString& extraCaFile) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (extraCaFile.isEmpty()) return true;
    QFile extra(extraCaFile);
    if (!extra.open(QIODevice::ReadOnly)) return false;
    QByteArray joined = SystemBundle(easy);
    // Keeps the first certificate's opening line separate if the bundle does not end with a line
    // break.
    joined += '\n';
    joined += extra.readAll();
    // libcurl must take its own copy, as joined is gone when this function returns.
    curl_blob blob{joined.data(), static_cast<size_t>(joined.size()), CURL_BLOB_COPY};
    return curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
}
