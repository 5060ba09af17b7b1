/* Preloaded into GIMP by .ci/desktop.sh: every gimp_progress_update the
 * file-zqtx plug-in makes is written, one fraction a line, to the file that
 * ZQTX_PROGRESS_LOG names, then passed on to libgimp. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int gboolean;

gboolean gimp_progress_update (double percentage);

gboolean
gimp_progress_update (double percentage)
{
  static gboolean (*real) (double) = NULL;
  const char *path = getenv ("ZQTX_PROGRESS_LOG");
  char name[64] = "";
  FILE *comm = fopen ("/proc/self/comm", "r");

  if (comm != NULL) {
    if (fgets (name, sizeof name, comm) == NULL)
      name[0] = '\0';
    fclose (comm);
  }
  if (path != NULL && strncmp (name, "file-zqtx", 9) == 0) {
    FILE *log = fopen (path, "a");
    if (log != NULL) {
      fprintf (log, "%.6f\n", percentage);
      fclose (log);
    }
  }
  if (real == NULL)
    *(void **) &real = dlsym (RTLD_NEXT, "gimp_progress_update");
  return real != NULL ? real (percentage) : 1;
}
