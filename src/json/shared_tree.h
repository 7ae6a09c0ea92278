#pragma once
// A value tree held by a record whose header many files include, without bringing the tree's
// whole header to each of them. The tree is fixed once made; copies share it.
//
//   struct ConfigUpdate { SharedTree value; };
//   ConfigUpdate update{nlohmann::json::parse(text)};   // the caller has the tree's header
//   writer.value(update.value.get());
//
// Two are equal when their trees are equal, as the trees themselves compare.

#include <cstddef>
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace tarvelo {

class SharedTree {
 public:
  SharedTree();  // null
  // Implicit, as a record member takes its tree: `ConfigUpdate{tree}`, `ConfigUpdate{nullptr}`.
  SharedTree(nlohmann::json value);  // NOLINT(google-explicit-constructor)
  SharedTree(std::nullptr_t);        // NOLINT(google-explicit-constructor)

  const nlohmann::json& get() const noexcept { return *tree_; }
  bool operator==(const SharedTree& other) const;

 private:
  std::shared_ptr<const nlohmann::json> tree_;
};

}  // namespace tarvelo
