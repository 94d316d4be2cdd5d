/* ceiling-server: the least a server can do per request, as the ceiling
 * for the benchmark. One thread per core, each with its own SO_REUSEPORT
 * listener and epoll loop; answers every request head (up to the blank
 * line) with fixed bytes, and closes after it when the request holds
 * "Connection: close". No parsing, no time, no log.
 *
 * Usage: ceiling-server PORT THREADS REPLY-FILE-KEEP REPLY-FILE-CLOSE */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

static char keep[2048], closing[2048];
static size_t keepLen, closingLen;
static int port;

static size_t readFile(const char *path, char *out) {
  FILE *f = fopen(path, "rb");
  if (!f) exit(1);
  size_t n = fread(out, 1, 2047, f);
  fclose(f);
  return n;
}

static void *loop(void *unused) {
  (void)unused;
  int one = 1;
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(ls, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(port)};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, (struct sockaddr *)&a, sizeof a) || listen(ls, 4096)) exit(1);
  int ep = epoll_create1(0);
  struct epoll_event ev = {.events = EPOLLIN, .data.fd = ls};
  epoll_ctl(ep, EPOLL_CTL_ADD, ls, &ev);
  struct epoll_event events[256];
  char buf[16384];
  for (;;) {
    int n = epoll_wait(ep, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == ls) {
        int c;
        while ((c = accept4(ls, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          struct epoll_event ce = {.events = EPOLLIN | EPOLLET, .data.fd = c};
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
        }
        continue;
      }
      for (;;) {
        ssize_t r = recv(fd, buf, sizeof buf - 1, 0);
        if (r <= 0) {
          if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            close(fd);
          break;
        }
        buf[r] = 0;
        int close_after = strstr(buf, "onnection: close") != NULL;
        /* one reply per head in what came */
        for (char *p = buf; (p = strstr(p, "\r\n\r\n")); p += 4) {
          if (close_after) {
            send(fd, closing, closingLen, MSG_NOSIGNAL);
          } else {
            send(fd, keep, keepLen, MSG_NOSIGNAL);
          }
        }
        if (close_after) {
          close(fd);
          break;
        }
      }
    }
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 5) return 2;
  port = atoi(argv[1]);
  int threads = atoi(argv[2]);
  keepLen = readFile(argv[3], keep);
  closingLen = readFile(argv[4], closing);
  pthread_t t[64];
  for (int i = 0; i < threads && i < 64; ++i) pthread_create(&t[i], NULL, loop, NULL);
  printf("listening on 127.0.0.1:%d\n", port);
  fflush(stdout);
  pthread_join(t[0], NULL);
  return 0;
}
