// Does nothing, but imports what the hook imports (ws2_32, bcrypt): what loading those system
// DLLs costs under the same Wine, measured against hook_trivial.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>

int main(int argc, char **) {
    if (argc > 1000) { // never true: keeps the imports without calling them
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        unsigned char b[1];
        BCryptGenRandom(nullptr, b, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    }
    return 0;
}
