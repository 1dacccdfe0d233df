// A stand-in for llama-server, built by the tests. It appends its arguments (one per line, then
// "--") and LD_LIBRARY_PATH to "starts.txt" and its pid to "pid.txt" in its working folder,
// listens on 127.0.0.1 at its "--port", answers /health with 503 as many times as the file
// "health_late" in its working folder says (0 without it) and then 200, and streams one fixed
// chat answer as server-sent events on /v1/chat/completions. When it cannot listen it just waits
// until it is ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void send_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string read_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
  return head;
}

std::string sse(const std::string& content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  {
    std::ofstream starts("starts.txt", std::ios::app);
    for (int i = 1; i < argc; ++i) {
      starts << argv[i] << "\n";
      if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[i + 1]);
    }
    const char* libraries = std::getenv("LD_LIBRARY_PATH");
    starts << "LD_LIBRARY_PATH=" << (libraries ? libraries : "") << "\n--\n";
    std::ofstream("pid.txt") << ::getpid() << "\n";
  }
  int late = 0;
  std::ifstream("health_late") >> late;

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (port == 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    for (;;) ::pause();
  }
  for (;;) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    const std::string head = read_head(connection);
    if (head.starts_with("GET /health")) {
      const bool ready = late-- <= 0;
      send_all(connection, ready ? "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"status\":\"ok\"}"
                                 : "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (head.starts_with("POST /v1/chat/completions")) {
      // Read the body first: closing with unread bytes would reset the connection.
      const auto at = head.find("Content-Length: ");
      std::size_t left = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
      char buffer[4096];
      while (left > 0) {
        const ssize_t n = ::read(connection, buffer, std::min(left, sizeof buffer));
        if (n <= 0) break;
        left -= static_cast<std::size_t>(n);
      }
      send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
      send_all(connection, sse("我是本地") + sse("大脑～") + "data: [DONE]\n\n");
    } else {
      send_all(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    ::close(connection);
  }
}
