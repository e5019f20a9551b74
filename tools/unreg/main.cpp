// zvunreg /uninstall: removes the browser integration. Any other argument, or none, does
// nothing. It prints nothing and always ends with 0.
#include "ZVIEInt.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "/uninstall") == 0) DllUnregisterServer();
    return 0;
}
