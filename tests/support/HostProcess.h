#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

using HostJson = nlohmann::json;

// A host binary (ostrel-desktop, ostrel-sim) as a child process: JSON lines
// to its standard input, its standard output read line by line. Standard
// error is left to the terminal.
class HostProcess {
 public:
  HostProcess(std::string binary, std::vector<std::string> args) {
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      for (int fd : {out[0], out[1], in[0], in[1]}) ::close(fd);
      std::vector<char*> argv;
      argv.push_back(binary.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::setenv("GTK_A11Y", "none", 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    fd_ = out[0];
    input_ = in[1];
  }

  // An automation command on the host's standard input.
  void send(const HostJson& command) {
    auto line = command.dump() + "\n";
    for (std::size_t done = 0; done < line.size();) {
      auto n = ::write(input_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  ~HostProcess() { stop(); }
  pid_t pid() const { return pid_; }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The next line of the given type; none when the host ends or the guard
  // (a hang, not a timing check) runs out.
  std::optional<HostJson> waitFor(const std::string& type) {
    return waitFor(type, [](const HostJson&) { return true; });
  }
  // End of input, as when standard input is /dev/null.
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Lines are kept until a wait asks for them, so the order in which two
  // waits are written does not have to be the order of the output.
  template <class Match>
  std::optional<HostJson> waitFor(const std::string& type, Match match) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t seen = 0;;) {
      for (; seen < lines_.size(); ++seen) {
        const auto& json = lines_[seen];
        if (json.value("type", "") == type && match(json)) {
          HostJson found = json;
          lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(seen));
          return found;
        }
      }
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        auto json = HostJson::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        if (json.is_object()) lines_.push_back(std::move(json));
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      auto n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Ends the host as a session manager would; returns its exit status.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int input_ = -1;
  std::string buffer_;
  std::vector<HostJson> lines_;
};

}  // namespace ostrel::test
