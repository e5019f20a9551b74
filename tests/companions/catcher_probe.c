/* Loads the catcher library at run time, as programs that hand links to zarvo do, and calls
   one export: catcher_probe LIBRARY EXPORT URL [REFERRER]
   Exit code: 1 taken, 0 not taken, 2 the library or the export is missing (not taken). */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef int (*TCatch)(const char*);
typedef int (*TSend)(const char*, const char*);

int main(int argc, char** argv) {
    if (argc < 4) return 3;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 2;
    void* symbol = dlsym(library, argv[2]);
    if (!symbol) {
        dlclose(library);
        return 2;
    }
    int taken;
    if (strcmp(argv[2], "SendURLToZV") == 0) {
        TSend send;
        memcpy(&send, &symbol, sizeof send);
        taken = send(argv[3], argc > 4 ? argv[4] : "");
    } else {
        TCatch catchUrl;
        memcpy(&catchUrl, &symbol, sizeof catchUrl);
        taken = catchUrl(argv[3]);
    }
    dlclose(library);
    return taken ? 1 : 0;
}
