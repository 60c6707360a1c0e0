/* The three procedures marked for export in the source, as the DLL must not be made: the checker of
 * the export table must refuse the decorated names that this gives on 32-bit Windows, and the
 * ordinals that it numbers by name on both. */
__declspec(dllexport) void __stdcall SHOWSETTING(const char* section, const char* key, const char* fileName) {
    (void)section, (void)key, (void)fileName;
}
__declspec(dllexport) int __stdcall WEP(int parameter) {
    return parameter;
}
__declspec(dllexport) void __stdcall CHANGESETTING(char* section, const char* key, char* value, const char* fileName,
                                                   const char* mode) {
    (void)section, (void)key, (void)value, (void)fileName, (void)mode;
}
