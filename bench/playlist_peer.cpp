// The peer of the headless host in host_playlist_bench: the same request lines on stdin, the same
// answer lines on stdout, with nlohmann::json doing the work. load_playlist reads the file,
// parses it and answers it compact; save_playlist writes its argument pretty (indent 2) and
// replaces the file the way the host does (temporary in the same folder, fsync, rename, fsync of
// the folder). Any other command, or any failure, is answered with an error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool replace_file(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".peer.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) return false;
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  return synced;
}

std::string answer(const std::string& line) {
  const nlohmann::json request = nlohmann::json::parse(line);
  const std::string id = request["id"].dump();
  const std::string& cmd = request["cmd"].get_ref<const std::string&>();
  const nlohmann::json& args = request["args"];
  if (cmd == "load_playlist") {
    std::ifstream file(args["path"].get_ref<const std::string&>(), std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    return R"({"id":)" + id + R"(,"ok":)" + nlohmann::json::parse(text).dump() + "}\n";
  }
  if (cmd == "save_playlist" && replace_file(args["path"].get_ref<const std::string&>(), args["playlist"].dump(2)))
    return R"({"id":)" + id +
           R"(,"ok":null})"
           "\n";
  return R"({"id":)" + id +
         R"(,"error":"failed"})"
         "\n";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!write_all(STDOUT_FILENO, answer(line))) return 1;
  }
  return 0;
}
