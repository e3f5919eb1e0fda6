/* For drvsetup's tests: an installer library that lacks SQLGetPrivateProfileString, put first
 * on the loader's path in place of unixODBC's.  The calls it has all fail. */
#define STUB __attribute__((visibility("default")))

STUB int SQLInstallDriverEx(const char* a, const char* b, char* c, unsigned short d,
                            unsigned short* e, unsigned short f, unsigned* g) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
    return 0;
}
STUB short SQLInstallerError(unsigned short a, unsigned* b, char* c, unsigned short d,
                             unsigned short* e) {
    (void)a, (void)b, (void)c, (void)d, (void)e;
    return 100;
}
STUB int SQLRemoveDriver(const char* a, int b, unsigned* c) {
    (void)a, (void)b, (void)c;
    return 0;
}
STUB int SQLGetInstalledDrivers(char* a, unsigned short b, unsigned short* c) {
    (void)a, (void)b, (void)c;
    return 0;
}
