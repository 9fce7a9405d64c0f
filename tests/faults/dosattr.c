/* Reads or sets the stored DOS attribute text (user.DOSATTRIB) of a file:
 *   dosattr get FILE        prints the value, or "-" when there is none
 *   dosattr set FILE 0x22   stores the value */
#include <stdio.h>
#include <string.h>
#include <sys/xattr.h>

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "get") == 0) {
    char value[64];
    ssize_t n = getxattr(argv[2], "user.DOSATTRIB", value, sizeof value - 1);
    if (n < 0) {
      puts("-");
      return 0;
    }
    value[n] = '\0';
    puts(value);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "set") == 0)
    return setxattr(argv[2], "user.DOSATTRIB", argv[3], strlen(argv[3]), 0) == 0 ? 0 : 1;
  fprintf(stderr, "usage: dosattr get FILE | dosattr set FILE VALUE\n");
  return 2;
}
