/*
 * Answers scripted HTTP requests on the loopback address and builds small zip archives in memory.
 * The FileServer constructor opens its listener before it starts the thread, which then loops in
 * serve(): accept, read the head, look up the reply, send it, close. The test's thread and the
 * server's share replies_ and requests_ under mutex_, while stopping_ ends both the loop and a
 * stall in progress. make_zip() collects the file records and the central directory in two strings
 * and joins them at the end.
 */
#include "support/voice_support.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>

#include "platform/sha256.h"
#include "support/wait.h"
#include "voice/install.h"

namespace velorin::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
void close_socket(Socket s) { closesocket(s); }
#else
using Socket = int;
void close_socket(Socket s) { ::close(s); }
#endif

// send() may take part of the bytes, so it loops from where the last call stopped. It gives up
// quietly when the client has gone; MSG_NOSIGNAL keeps that from killing the process with SIGPIPE.
void send_all(Socket s, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
#ifdef _WIN32
    const int n = ::send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
#else
    const auto n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
#endif
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    // The bit-reflected form of CRC-32. If the low bit is 1, 0u - 1 is all ones and the polynomial
    // is mixed in; if it is 0, the mask is 0 and just the shift remains.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Low byte first, as zip stores its numbers: 0x0102 is written as 02 01.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

FileServer::FileServer() {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, so the system picks a free one; getsockname() then reads it back for url().
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(s, 8);
  socklen_t size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  listener_ = static_cast<std::uintptr_t>(s);
  thread_ = std::thread([this] { serve(); });
}

FileServer::~FileServer() {
  // Set before the listener closes, so that a stall in progress ends and the loop does not go
  // round again.
  stopping_ = true;
  const auto s = static_cast<Socket>(listener_);
#ifdef _WIN32
  closesocket(s);
#else
  ::shutdown(s, SHUT_RDWR);
  ::close(s);
#endif
  // Can return because closing the listener, after shutdown() on Linux, wakes a thread blocked in
  // accept().
  thread_.join();
#ifdef _WIN32
  WSACleanup();
#endif
}

void FileServer::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::string FileServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<std::string> FileServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FileServer::serve() {
  while (!stopping_) {
    const Socket client = ::accept(static_cast<Socket>(listener_), nullptr, nullptr);
#ifdef _WIN32
    if (client == INVALID_SOCKET) return;
#else
    if (client < 0) return;
#endif
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head; a client that hangs up earlier leaves a
    // partial head.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first_space = head.find(' ');
    // The path lies between the first two spaces: in "GET /a.bin HTTP/1.1" they are at 3 and 10,
    // which gives the 6 characters from position 4.
    const auto second_space = head.find(' ', first_space + 1);
    const std::string path =
        first_space == std::string::npos ? "" : head.substr(first_space + 1, second_space - first_space - 1);
    Reply reply;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      if (const auto it = replies_.find(path); it != replies_.end()) {
        // Copied under the lock, so sending and stalling happen without it and set() is not held
        // up.
        reply = it->second;
        known = true;
      }
    }
    if (!known) reply = Reply{404, "not found"};
    const std::string reason = reply.status < 400 ? "OK" : "Not Found";
    send_all(client, "HTTP/1.1 " + std::to_string(reply.status) + " " + reason +
                         "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n");
    // The head has already announced the whole length. With a body of 10 bytes and stall_after 3,
    // the client gets 3 bytes, the pause, then 7. By default all goes out at once, and a stall, if
    // set, only delays the close.
    const std::size_t first = std::min(reply.stall_after, reply.body.size());
    send_all(client, reply.body.substr(0, first));
    if (first < reply.body.size() || reply.stall.count() > 0) {
      // A server that goes quiet: the stall is the behaviour under test, cut short by the
      // end of the test.
      (void)test::wait_until([this] { return stopping_.load(); }, reply.stall);
      send_all(client, reply.body.substr(first));
    }
    close_socket(client);
  }
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const auto& entry : entries) {
    // Where this entry's record starts; the central directory needs it to find the entry again.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Checksum and size describe the unpacked data even when the deflated form is stored.
    const std::uint32_t crc = crc32(entry.data);
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    const bool deflate = !entry.deflated.empty();
    const std::string& stored = deflate ? entry.deflated : entry.data;
    const auto packed = static_cast<std::uint32_t>(stored.size());
    put32(out, 0x04034b50);
    put16(out, 10);
    put16(out, 0);
    put16(out, deflate ? 8 : 0);
    put16(out, 0);
    // A DOS date of month 1 and day 1 in the format's first year; both count from one, so zero
    // would be no valid date.
    put16(out, 0x21);
    put32(out, crc);
    put32(out, packed);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += stored;

    put32(directory, 0x02014b50);
    put16(directory, (3u << 8) | 20);  // made on Unix, so the mode bits below count
    put16(directory, 10);
    put16(directory, 0);
    put16(directory, deflate ? 8 : 0);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, packed);
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    const bool folder = !entry.name.empty() && entry.name.back() == '/';
    // Unix modes in octal: link, folder or regular file, with the permission bits. A trailing
    // slash in the name makes the entry a folder.
    const std::uint32_t mode = entry.symlink ? 0120777u : folder ? 040755u : 0100755u;
    // The mode goes into the upper 16 bits; 0x10 is the DOS flag for a folder.
    put32(directory, (mode << 16) | (folder ? 0x10u : 0u));
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Written twice: the entries on this disk and the entries in total, equal in an archive of one
  // part.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

std::string sha256_of(const std::string& bytes) {
  platform::Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return voice::sha256_hex(hash.finish());
}

}  // namespace velorin::test
