/* Swaps two names of a directory over and over (rename with RENAME_EXCHANGE)
 * for a number of seconds, as a hostile user would while a run descends:
 *   swapper NAME1 NAME2 SECONDS */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: swapper NAME1 NAME2 SECONDS\n");
    return 2;
  }
  const time_t end = time(NULL) + atoi(argv[3]);
  unsigned long swaps = 0;
  while (time(NULL) < end) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      perror("renameat2");
      return 1;
    }
    ++swaps;
  }
  printf("%lu\n", swaps);
  return 0;
}
