#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarvelo {

// Runs the file work of calls on one path one at a time, in the order the calls arrived, so
// an older autosave can never land after a newer one or after its deletion. The jobs of
// different paths run side by side. No job waits on a worker thread: the next job of a path
// is posted when the one before it has finished.
class FileOrder {
 public:
  using Job = std::function<void()>;
  using Post = std::function<void(Job)>;

  // Call this where the calls arrive, in their order (the command dispatch), not inside the
  // task: the order of these calls is the order the jobs run in. `post` hands a job to a
  // worker (the shared runtime). A job that throws still lets the next one run.
  void submit(const std::string& key, Job job, Post post);

 private:
  struct Waiting {
    Job job;
    Post post;
  };
  void start(const std::string& key, Job job, const Post& post);
  void finished(const std::string& key);

  std::mutex mutex_;
  // A key is present while one of its jobs is posted or running; the queue holds the rest.
  std::unordered_map<std::string, std::deque<Waiting>> busy_;
};

// The key under which calls on `path` are ordered: the file the path reaches, its links
// followed and its folder resolved, so "a/../b.json", "b.json" and "linked-folder/b.json" meet.
// Where nothing can be resolved (a folder not there yet), the absolute, lexically normal form.
std::string file_order_key(const std::filesystem::path& path);

}  // namespace tarvelo
