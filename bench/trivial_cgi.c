/* The floor of any CGI answer: one header and a picture's bytes, built into the
 * program so the answer costs nothing but the process start and the writes.
 * imagora_bench.sh compiles it with
 *   -DPICTURE_FILE='"/path/to/bytes"' -DCONTENT_TYPE='"image/jpeg"' */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#ifndef PICTURE_FILE
#error "PICTURE_FILE names the bytes to answer with"
#endif
#ifndef CONTENT_TYPE
#define CONTENT_TYPE "application/octet-stream"
#endif

__asm__(".section .rodata\n"
        ".balign 16\n"
        "picture_start:\n"
        ".incbin \"" PICTURE_FILE "\"\n"
        "picture_end:\n"
        ".previous\n");
extern const char picture_start[] __asm__("picture_start");
extern const char picture_end[] __asm__("picture_end");

static int WriteAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(void) {
  static const char header[] = "Content-Type: " CONTENT_TYPE "\r\n\r\n";
  if (WriteAll(header, strlen(header)) != 0) return 1;
  return WriteAll(picture_start, (size_t)(picture_end - picture_start)) != 0;
}
