/* libZVIEInt.so: hands download addresses from browsers and other programs to zarvo.
   Every function is safe to call from any thread and never raises. */
#ifndef ZVIEINT_H
#define ZVIEINT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the address to the running zarvo over its single-instance socket; when none runs,
   starts zarvo with the address as its only argument. Non-zero when the address was taken
   (handed over, or zarvo started). */
int CatchURL(const char* url);
/* The same, for callers that load the library at run time. */
int CatchURLExport(const char* url);
/* Hands the address with the page it was found on. Non-zero when taken. */
int SendURLToZV(const char* url, const char* referrer);
/* Hands the address with what the browser knows about the request: the page it was found
   on, the cookies the browser would send to that address ("a=1; b=2"), the browser's user
   agent and the file name it suggests. Any of them may be null or empty. zarvo is started
   without arguments when none runs, and the session follows over the socket once it listens
   (waiting at most 30 seconds for it), so that the cookies never appear on a command line.
   Non-zero when taken. */
int CatchURLWithSession(const char* url, const char* referrer, const char* cookies,
                        const char* userAgent, const char* fileName);

/* Browser families whose native-messaging host manifests ZVRegisterBrowsers writes. */
enum {
    ZV_FIREFOX = 1,  /* Firefox and the browsers of its family */
    ZV_CHROMIUM = 2, /* Chromium, Chrome, Brave, Vivaldi, Edge */
    ZV_OPERA = 4
};
/* Writes the host manifest (pointing at hostPath, an absolute path; null: the installed
   zarvo-native-host) for every installed browser of the selected families. Returns how
   many manifests were written. */
int ZVRegisterBrowsers(int families, const char* hostPath);
/* Removes the host manifests of the selected families' browsers. */
void ZVUnregisterBrowsers(int families);
/* Registers for every installed browser of every family. Returns 0 (S_OK). */
int DllRegisterServer(void);
/* Removes the host manifests of every browser, and nothing else. Returns 0 (S_OK). */
int DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif
