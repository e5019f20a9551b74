#pragma once

struct THttpRequest;

// Puts the HTTP proxy of the options (UseHTTPProxy, HTTPProxyAddress, HTTPProxyPort,
// HTTPProxyUser, HTTPProxyPass) on request; port 8080 when none is given.
void ApplyHttpProxyOptions(THttpRequest& request);
