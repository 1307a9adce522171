// The stand-in backend of the tests as a program of its own, to try Velorin by hand:
// it serves the paths the program calls on 127.0.0.1 until it is interrupted.
//   velorin_stand_in_backend   ->  prints the address to put in VELORIN_BACKEND_URL
#include <signal.h>

#include <cstdio>

#include "linux/backend_fake_server.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the server's threads start, so that only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  velorin::test::FakeBackend backend;
  std::printf("VELORIN_BACKEND_URL=%s\nsign-in code: %s\n", backend.url().c_str(),
              velorin::test::FakeBackend::kCode);
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  backend.stop();
  return 0;
}
