#include "commands/file_order.h"

#include <system_error>

#include "commands/safe_file.h"

namespace tarvelo {

void FileOrder::submit(const std::string& key, Job job, Post post) {
  {
    std::lock_guard lock(mutex_);
    auto [it, idle] = busy_.try_emplace(key);
    if (!idle) {
      it->second.push_back({std::move(job), std::move(post)});
      return;
    }
  }
  start(key, std::move(job), post);
}

void FileOrder::start(const std::string& key, Job job, const Post& post) {
  post([this, key, job = std::move(job)] {
    struct Next {
      FileOrder* self;
      const std::string& key;
      ~Next() { self->finished(key); }
    } next{this, key};
    job();
  });
}

void FileOrder::finished(const std::string& key) {
  Waiting waiting;
  {
    std::lock_guard lock(mutex_);
    auto it = busy_.find(key);
    if (it->second.empty()) {
      busy_.erase(it);
      return;
    }
    waiting = std::move(it->second.front());
    it->second.pop_front();
  }
  start(key, std::move(waiting.job), waiting.post);
}

std::string file_order_key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  // Two names of one file (a linked folder, a link to the file) must meet under the file they
  // reach: the writes follow links, so their order has to as well.
  if (auto target = final_target(absolute)) absolute = std::move(*target);
  std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return absolute.lexically_normal().string();
  return (folder / absolute.filename()).lexically_normal().string();
}

}  // namespace tarvelo
