/* Reads or sets the stored DOS attribute text (user.DOSATTRIB) of a file:
 *   dosattr get FILE        prints the value, or "-" when there is none
 *   dosattr set FILE 0x22   stores the value
 *   dosattr list FILE...    prints "FILE VALUE" for each, "-" for none */
#include <stdio.h>
#include <string.h>
#include <sys/xattr.h>

/* Prints the value of path's attribute, "-" when it has none. */
static void print_value(const char *path) {
  char value[64];
  ssize_t n = getxattr(path, "user.DOSATTRIB", value, sizeof value - 1);
  if (n < 0) {
    puts("-");
    return;
  }
  value[n] = '\0';
  puts(value);
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "get") == 0) {
    print_value(argv[2]);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "list") == 0) {
    for (int i = 2; i < argc; ++i) {
      printf("%s ", argv[i]);
      print_value(argv[i]);
    }
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "set") == 0)
    return setxattr(argv[2], "user.DOSATTRIB", argv[3], strlen(argv[3]), 0) == 0 ? 0 : 1;
  fprintf(stderr, "usage: dosattr get FILE | dosattr set FILE VALUE | dosattr list FILE...\n");
  return 2;
}
