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

}  // namespace

// The watched socket and the connections being read.
struct SingleInstance::Listener {
  int fd = -1;
  guint source = 0;         // the socket's watch, 0 while it is left alone
  guint backoff = 0;        // the timer that watches it again
  int open = 0;             // connections being read
  std::function<void(std::vector<std::string>, std::string)> on_launch;
};

namespace {

using Listener = SingleInstance::Listener;

gboolean on_listen_ready(gint fd, GIOCondition, gpointer user_data);

void start_listening(Listener* listener) {
  if (listener->source == 0 && listener->backoff == 0 && listener->open < SingleInstance::kMaxConnections)
    listener->source = g_unix_fd_add(listener->fd, G_IO_IN, on_listen_ready, listener);
}

void stop_listening(Listener* listener) {
  if (listener->source != 0) g_source_remove(listener->source);
  listener->source = 0;
}

// One connection of a later launch: its message is read without blocking the loop,
// and it is closed when it says nothing for too long.
struct Connection {
  int fd = -1;
  std::string data;
  Listener* listener = nullptr;
  guint watch = 0;
  guint idle = 0;
};

void close_connection(Connection* connection) {
  if (connection->watch != 0) g_source_remove(connection->watch);
  if (connection->idle != 0) g_source_remove(connection->idle);
  ::close(connection->fd);
  Listener* listener = connection->listener;
  delete connection;
  --listener->open;
  start_listening(listener);
}

gboolean on_connection_idle(gpointer user_data) {
  auto* connection = static_cast<Connection*>(user_data);
  connection->idle = 0;  // this timer ends by returning G_SOURCE_REMOVE
  close_connection(connection);
  return G_SOURCE_REMOVE;
}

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
    if (!message.is_discarded() && message.is_object() && connection->listener->on_launch) {
      std::vector<std::string> args;
      std::string cwd;
      if (const auto it = message.find("args"); it != message.end() && it->is_array())
        for (const auto& arg : *it)
          if (arg.is_string()) args.push_back(arg.get<std::string>());
      if (const auto it = message.find("cwd"); it != message.end() && it->is_string()) cwd = it->get<std::string>();
      connection->listener->on_launch(std::move(args), std::move(cwd));
    }
    break;
  }
  connection->watch = 0;  // this watch ends by returning G_SOURCE_REMOVE
  close_connection(connection);
  return G_SOURCE_REMOVE;
}

gboolean on_backoff_over(gpointer user_data) {
  auto* listener = static_cast<Listener*>(user_data);
  listener->backoff = 0;
  start_listening(listener);
  return G_SOURCE_REMOVE;
}

gboolean on_listen_ready(gint fd, GIOCondition, gpointer user_data) {
  auto* listener = static_cast<Listener*>(user_data);
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The socket stays readable while nothing can be accepted: leave it alone for a
      // moment rather than spin on it.
      listener->source = 0;
      listener->backoff = g_timeout_add(250, on_backoff_over, listener);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  // Only this user's own launches may talk to the running instance.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  auto* connection = new Connection{client, {}, listener, 0, 0};
  ++listener->open;
  connection->watch =
      g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_data, connection);
  connection->idle = g_timeout_add_seconds(SingleInstance::kIdleSeconds, on_connection_idle, connection);
  if (listener->open >= SingleInstance::kMaxConnections) {
    // Watched again when one of them closes.
    listener->source = 0;
    return G_SOURCE_REMOVE;
  }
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
  if (listener_ != nullptr) {
    stop_listening(listener_);
    if (listener_->backoff != 0) g_source_remove(listener_->backoff);
    // Connections still open keep their pointer: the listener is left to them.
    if (listener_->open == 0) delete listener_;
  }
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
  if (listen_fd_ < 0) return;
  if (listener_ == nullptr) listener_ = new Listener;
  stop_listening(listener_);
  listener_->fd = listen_fd_;
  listener_->on_launch = std::move(on_launch);
  start_listening(listener_);
}

}  // namespace platform::linux_app
