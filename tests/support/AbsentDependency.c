/* The library that UnloadableD2xx.c needs; built where no program looks for it. */
int velmora_absent_dependency(void) {
    return 0;
}
