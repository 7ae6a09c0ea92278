#include "json/shared_tree.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace tarvelo {
namespace {

// Every null tree is this one, so that a null costs no allocation.
const std::shared_ptr<const nlohmann::json>& null_tree() {
  static const auto tree = std::make_shared<const nlohmann::json>(nullptr);
  return tree;
}

}  // namespace

SharedTree::SharedTree() : tree_(null_tree()) {}
SharedTree::SharedTree(std::nullptr_t) : tree_(null_tree()) {}
SharedTree::SharedTree(nlohmann::json value) : tree_(std::make_shared<const nlohmann::json>(std::move(value))) {}

bool SharedTree::operator==(const SharedTree& other) const { return *tree_ == *other.tree_; }

}  // namespace tarvelo
