// A socket bound at a path in the file system: a special file for the tests
// of what is refused as a target or an input.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testfiles {

// Binds a Unix-domain socket at `path`; its handle (close it when done), or
// -1 when the path is too long or the bind fails.
inline int bind_unix_socket(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

}  // namespace testfiles
