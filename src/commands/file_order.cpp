#include "commands/file_order.h"

#include <system_error>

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

FileOrder& file_order() {
  static FileOrder order;
  return order;
}

std::string file_order_key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  return absolute.lexically_normal().string();
}

}  // namespace tarvelo
