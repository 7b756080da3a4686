/* Built against the installed library: its headers compile as C, and the library is found and loaded. */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <qzdochandler/qzdochandler.h>

static int loaded;

static int visit(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  (void)data;
  if (info->dlpi_name != NULL && strstr(info->dlpi_name, "libqzdochandler.so") != NULL) loaded = 1;
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2 || strcmp(argv[1], QZDOCHANDLER_VERSION_STRING) != 0) {
    fprintf(stderr, "headers of version %s, expected %s\n", QZDOCHANDLER_VERSION_STRING, argc < 2 ? "?" : argv[1]);
    return 1;
  }
  dl_iterate_phdr(visit, NULL);
  if (!loaded) {
    fprintf(stderr, "libqzdochandler is not loaded\n");
    return 2;
  }
  printf("libqzdochandler %s, soname version %d\n", QZDOCHANDLER_VERSION_STRING, QZDOCHANDLER_SOVERSION);
  return 0;
}
