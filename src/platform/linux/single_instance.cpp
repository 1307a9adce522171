#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/env.h"

namespace platform::linux_app {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;

bool private_folder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// One connection of a later launch: its message is read without blocking the loop.
struct Connection {
  int fd = -1;
  std::string data;
  std::function<void(std::vector<std::string>, std::string)> on_launch;
};

gboolean on_connection_data(gint fd, GIOCondition, gpointer user_data) {
  auto* connection = static_cast<Connection*>(user_data);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      connection->data.append(buffer, static_cast<std::size_t>(n));
      if (connection->data.size() > kMaxMessage) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0 && errno == EINTR) continue;
    // End of the message: hand it over when it is one.
    const auto message = nlohmann::json::parse(connection->data, nullptr, false);
    if (!message.is_discarded() && message.is_object() && connection->on_launch) {
      std::vector<std::string> args;
      std::string cwd;
      if (const auto it = message.find("args"); it != message.end() && it->is_array())
        for (const auto& arg : *it)
          if (arg.is_string()) args.push_back(arg.get<std::string>());
      if (const auto it = message.find("cwd"); it != message.end() && it->is_string()) cwd = it->get<std::string>();
      connection->on_launch(std::move(args), std::move(cwd));
    }
    break;
  }
  ::close(fd);
  delete connection;
  return G_SOURCE_REMOVE;
}

gboolean on_listen_ready(gint fd, GIOCondition, gpointer user_data) {
  auto* self_hook = static_cast<std::function<void(std::vector<std::string>, std::string)>*>(user_data);
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only this user's own launches may talk to the running instance.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  auto* connection = new Connection{client, {}, *self_hook};
  g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_data, connection);
  return G_SOURCE_CONTINUE;
}

bool send_launch(const std::string& socket_path, const std::vector<std::string>& args) {
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  char cwd[4096] = {};
  nlohmann::json message = {{"args", args}, {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""}};
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == text.size();
}

}  // namespace

std::optional<std::string> runtime_dir() {
  if (const auto value = env_var("XDG_RUNTIME_DIR"); value && !value->empty() && (*value)[0] == '/' &&
                                                      private_folder(*value))
    return *value;
  const std::string fallback = "/tmp/velorin-runtime-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
  if (private_folder(fallback)) return fallback;
  return std::nullopt;
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::acquire(const std::string& identifier, const std::vector<std::string>& args) {
  const auto dir = runtime_dir();
  // Without a private folder there is no safe guard; run rather than refuse to start.
  if (!dir) return true;
  const std::string lock_path = *dir + "/" + identifier + ".lock";
  socket_path_ = *dir + "/" + identifier + ".sock";

  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(socket_path_.c_str());  // left behind by an instance that ended abruptly
    sockaddr_un address{};
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ >= 0 && fill_address(socket_path_, address) &&
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listen_fd_, 8) == 0) {
      ::chmod(socket_path_.c_str(), 0600);
    } else if (listen_fd_ >= 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
    return true;
  }
  // Another instance holds the lock: it may still be starting, so give its socket a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (send_launch(socket_path_, args)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void SingleInstance::watch(std::function<void(std::vector<std::string>, std::string)> on_launch) {
  on_launch_ = std::move(on_launch);
  if (listen_fd_ >= 0) g_unix_fd_add(listen_fd_, G_IO_IN, on_listen_ready, &on_launch_);
}

}  // namespace platform::linux_app
