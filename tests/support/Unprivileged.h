// Checks that must run without root's privileges: root reads whatever the permissions say.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

// Runs check as an unprivileged user (root reads whatever the permissions say): in a child
// that gives up root when the test runs as root. check returns what went wrong, "" if
// nothing. Skips, with the reason, where no unprivileged user can be had.
inline void asUnprivileged(const std::function<std::string()>& check) {
  if (geteuid() != 0) {
    EXPECT_EQ(check(), "");
    return;
  }
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    constexpr uid_t nobody = 65534;
    std::string failure;
    int status = 0;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
      failure = std::string("running as root, and cannot become user nobody: ") +
                std::strerror(errno);
      status = 77;
    } else {
      failure = check();
      status = failure.empty() ? 0 : 1;
    }
    if (!failure.empty() && write(out[1], failure.data(), failure.size()) < 0) status = 2;
    _exit(status);
  }
  close(out[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child did not end normally";
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << message;
  EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}
