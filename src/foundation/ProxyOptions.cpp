/*
 * Copies the HTTP proxy options onto a request, which stays untouched when the proxy is switched
 * off.
 */
#include "foundation/ProxyOptions.h"

#include "foundation/Unit_Registry.h"
#include "platform/HttpClient.h"

void ApplyHttpProxyOptions(THttpRequest& request) {
    if (!ReadBool("Options", "UseHTTPProxy", UseProxySettings())) return;
    request.proxyHost = ReadString("Options", "HTTPProxyAddress", "");
    request.proxyPort = quint16(ReadString("Options", "HTTPProxyPort", "").toUInt());
    // toUInt gives 0 for empty or non-numeric text, so both end up here.
    if (request.proxyPort == 0) request.proxyPort = 8080;
    request.proxyUser = ReadString("Options", "HTTPProxyUser", "");
    request.proxyPassword = ReadString("Options", "HTTPProxyPass", "");
}
