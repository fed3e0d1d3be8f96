/* The benchmark's floor for start-up and idle CPU: a plain C program that
 * writes the bytes the program writes, and nothing else. It reads them from
 * a file of frames (each a 4-byte length, then the bytes) with one read,
 * writes the first at once, then waits on the terminal for 60 ms at a time
 * and writes the other frames in turn, as the shimmer does (an empty frame:
 * nothing sent). Any key ends it: the terminal is put in non-canonical mode
 * for that, as any full-screen program does, but only after the first
 * screen, so that the start measured is that of writing the bytes alone.
 * With --wake-to-write after the file it wakes only to write: the wait
 * before a frame runs on through the empty frames before it. The steps keep
 * to the clock as the program's do: each deadline is the last one plus the
 * wait, unless the loop comes to it half a step late or more, which starts
 * the chain anew from then. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kMaxFrames = 16 };

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "--wake-to-write") == 0)) return 2;
  const int wakeToWrite = argc == 3;
  static char bytes[1 << 16];
  int file = open(argv[1], O_RDONLY);
  if (file < 0) return 2;
  ssize_t got = read(file, bytes, sizeof bytes);
  close(file);
  if (got < 0) return 2;
  size_t size = (size_t)got;
  const char* frame[kMaxFrames];
  uint32_t length[kMaxFrames];
  int frames = 0;
  for (size_t at = 0; at + 4 <= size && frames < kMaxFrames; ++frames) {
    memcpy(&length[frames], bytes + at, 4);
    frame[frames] = bytes + at + 4;
    at += 4 + length[frames];
  }
  if (frames == 0) return 2;
  if (write(STDOUT_FILENO, frame[0], length[0]) < 0) return 1;
  struct termios original, modes;
  if (tcgetattr(STDIN_FILENO, &original) != 0) return 2;
  modes = original;
  modes.c_lflag &= ~(ICANON | ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  int written = 0;
  for (int at = 1; at < frames; ++at) written += length[at] > 0;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long deadline = now.tv_sec * 1000000000LL + now.tv_nsec;
  for (int step = 0;; ++step) {
    int next = frames > 1 ? 1 + step % (frames - 1) : 0;
    int wait = 60;
    while (wakeToWrite && written > 0 && length[next] == 0) {
      wait += 60;
      next = 1 + ++step % (frames - 1);
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long at = now.tv_sec * 1000000000LL + now.tv_nsec;
    deadline = at - deadline < 30000000LL ? deadline + wait * 1000000LL : at + wait * 1000000LL;
    const long long left = deadline > at ? deadline - at : 0;
    const struct timespec timeout = {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
    struct pollfd terminal = {STDIN_FILENO, POLLIN, 0};
    if (ppoll(&terminal, 1, &timeout, NULL) != 0) {
      tcsetattr(STDIN_FILENO, TCSANOW, &original);
      return 0;
    }
    if (length[next] > 0 && write(STDOUT_FILENO, frame[next], length[next]) < 0) return 1;
  }
}
