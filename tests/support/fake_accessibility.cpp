/*
 * Presents a tree of FakeControl objects through the acc::Node interface, so code that walks and
 * edits a real accessibility tree can run on one built by the test. Nodes keep no state beyond a
 * shared pointer: answers come from the control, and writes, presses and reads are recorded in it,
 * where the test finds them after the node is gone.
 */
#include "support/fake_accessibility.h"

#include <utility>

namespace velorin::test {
namespace acc = platform::accessibility;
namespace {

class FakeNode final : public acc::Node {
 public:
  explicit FakeNode(std::shared_ptr<FakeControl> c) : c_(std::move(c)) {}
  std::vector<std::unique_ptr<acc::Node>> children() override {
    std::vector<std::unique_ptr<acc::Node>> out;
    // Fresh wrappers are made on each call, hidden children included; callers must check
    // on_screen() themselves.
    for (const auto& child : c_->children) out.push_back(std::make_unique<FakeNode>(child));
    return out;
  }
  bool on_screen() override { return c_->shown; }
  std::string name() override { return c_->name; }
  bool is_password() override { return c_->password; }
  acc::ControlKind kind() override { return c_->kind; }
  acc::ScreenRect bounds() override { return c_->rect; }
  std::optional<acc::FieldState> field() override {
    // Counted even when the control has no field and the answer is empty.
    ++c_->value_reads;
    return c_->field;
  }
  void focus() override { ++c_->focused; }
  bool set_value(const std::string& text) override {
    // A refusal leaves both set_to and the value untouched; after a success, field() returns the
    // new text.
    if (!c_->field || c_->field->read_only) return false;
    c_->set_to = text;
    c_->field->value = text;
    return true;
  }
  util::Result<bool> press() override {
    // The first test asks whether there is an answer, the second whether it is true; false and
    // errors are returned uncounted.
    if (c_->press_answer && *c_->press_answer) ++c_->presses;
    return c_->press_answer;
  }
  bool visible_password_below() override { return search(*c_); }

 private:
  static bool search(const FakeControl& c) {
    for (const auto& child : c.children) {
      // A hidden child hides its whole subtree, so a shown password inside a hidden group is not
      // found. The starting control itself is not tested.
      if (!child->shown) continue;
      if (child->password || search(*child)) return true;
    }
    return false;
  }
  std::shared_ptr<FakeControl> c_;
};

}  // namespace

std::shared_ptr<FakeControl> control(acc::ControlKind kind, std::string name) {
  auto c = std::make_shared<FakeControl>();
  c->kind = kind;
  c->name = std::move(name);
  return c;
}

std::shared_ptr<FakeControl> field(std::string name, std::string value, bool read_only) {
  auto c = control(acc::ControlKind::field, std::move(name));
  c->field = acc::FieldState{std::move(value), read_only};
  return c;
}

std::unique_ptr<acc::Node> fake_node(std::shared_ptr<FakeControl> c) { return std::make_unique<FakeNode>(std::move(c)); }

acc::ForegroundWindow fake_window(std::shared_ptr<FakeControl> root, std::string identity) {
  acc::ForegroundWindow window;
  window.root = fake_node(std::move(root));
  window.identity = std::move(identity);
  window.title = "Fenêtre";
  return window;
}

}  // namespace velorin::test
