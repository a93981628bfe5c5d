/* A library file the loader finds, maps and then refuses: it needs a library that lies on no
   search path. */
int velmora_absent_dependency(void);

int FT_Open(int deviceNumber, void** handle) {
    (void)handle;
    return velmora_absent_dependency() + deviceNumber;
}
