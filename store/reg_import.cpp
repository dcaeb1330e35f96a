// Import: the checks before the first write, the writes, and putting back on a late refusal.
#include "store/reg_tree.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "store/reg_tree_detail.h"

namespace store {

using namespace tree;

namespace {

// The registry as it will be when the file's earlier lines have been applied, for the
// checks: which keys exist then, and which of them the file itself created. One node per
// key name (upper case) from the scope's root, so a question walks names, never paths.
class Simulation {
public:
  explicit Simulation(const KnownExists& known) : known_(known) {}

  // The key of names[0, n) (n >= 1).
  bool Exists(const Target& t, std::size_t n) {
    if (const Node* node = At(t, n); node->after) return *node->after;
    for (std::size_t m = n - 1; m >= 1; --m) {
      const Node* above = At(t, m);
      if (above->tombstone || above->after == false) return false;
    }
    return ReallyExists(t, n);
  }
  bool CreatedByFile(const Target& t, std::size_t n) { return At(t, n)->created; }
  bool MayCreateBelow(const Target& t, std::size_t n) { return At(t, n)->creatable; }
  void AllowCreatingBelow(const Target& t, std::size_t n) { At(t, n)->creatable = true; }
  bool ReallyExists(const Target& t, std::size_t n) {
    Node* node = At(t, n);
    if (node->real) return *node->real;
    if (known_)
      if (const std::optional<bool> known = known_(t, n)) return *(node->real = *known);
    const LONG status = lists_.Open(t, n, false, KEY_QUERY_VALUE).status;
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_ACCESS_DENIED)
      throw ERegistryException(
          Fault("Failed to open the key '%s'", t.Path(), status, t.key->line, Outcome::NothingWritten));
    return *(node->real = status != ERROR_FILE_NOT_FOUND);
  }

  void Create(const Target& t) {
    for (std::size_t n = 1; n <= t.Depth(); ++n) {
      Node* node = At(t, n);
      if (!Exists(t, n)) node->created = true;
      node->after = true;
    }
  }
  void Delete(const Target& t) {
    Node* node = At(t, t.Depth());
    Forget(*node);
    node->created = false;
    node->after = false;
    node->tombstone = true;
  }

  ListKeys& Lists() { return lists_; }

private:
  struct Node {
    std::unordered_map<std::wstring, std::unique_ptr<Node>> children;  // by upper-case name
    std::optional<bool> real;   // exists before the file
    std::optional<bool> after;  // true: exists once the file wrote it; false: deleted
    bool tombstone = false;     // deleted by the file: what was below is gone
    bool created = false;       // made by the file where no key was: ours, unchecked
    bool creatable = false;     // opened for creating subkeys already
  };

  // What the file did below a key it deletes is gone with it.
  static void Forget(Node& node) {
    for (auto& [name, child] : node.children) {
      child->after.reset();
      child->created = false;
      Forget(*child);
    }
  }

  // The node of names[0, n) of t; the walk is kept for the same target's next question.
  Node* At(const Target& t, std::size_t n) {
    if (walked_ != &t) {
      walked_ = &t;
      walk_.assign(1, &roots_[int(t.scope)]);
    }
    const std::size_t below = FoldedListNames().size();
    while (walk_.size() <= n) {
      const std::size_t i = walk_.size() - 1;
      auto& slot = walk_.back()->children[i < below ? FoldedListNames()[i] : t.folded[i - below]];
      if (!slot) slot = std::make_unique<Node>();
      walk_.push_back(slot.get());
    }
    return walk_[n];
  }

  Node roots_[2];
  const Target* walked_ = nullptr;
  std::vector<Node*> walk_;  // walk_[n]: the node of names[0, n) of walked_
  ListKeys lists_;
  const KnownExists& known_;
};

[[noreturn]] void RefuseBeforeWriting(const Target& t, const char* what, const std::wstring& path, LONG status) {
  throw ERegistryException(Fault(what, path, status, t.key->line, Outcome::NothingWritten));
}

}  // namespace

// Opens, with the access each write needs, every key the file writes or deletes.
void tree::CheckRights(const std::vector<Target>& targets, const KnownExists& known) {
  Simulation sim(known);
  ListKeys& lists = sim.Lists();
  for (const Target& t : targets) {
    const std::size_t n = t.Depth();
    if (t.key->deleted) {
      if (sim.ReallyExists(t, n)) {
        const OpenedKey parent = lists.Open(t, n - 1, false, 0);
        TreeStatus check{parent.status, t.Path()};
        if (parent) check = CheckTreeDeletable(parent.key.get(), t.Last(), t.Path());
        if (!check && check.status != ERROR_FILE_NOT_FOUND)
          RefuseBeforeWriting(t, "Cannot delete the key '%s'", check.failedPath, check.status);
      }
      sim.Delete(t);
      continue;
    }
    if (sim.Exists(t, n)) {
      if (!sim.CreatedByFile(t, n) && !t.key->values.empty()) {
        const LONG status = lists.Open(t, n, false, KEY_SET_VALUE).status;
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot write to the key '%s'", t.Path(), status);
      }
    } else {
      std::size_t m = n - 1;
      while (m >= 1 && !sim.Exists(t, m)) --m;
      // One parent takes many new keys (App Paths, all of a file's new commands): asked once.
      if (m >= 1 && !sim.CreatedByFile(t, m) && !sim.MayCreateBelow(t, m)) {
        const LONG status = lists.Open(t, m, false, KEY_CREATE_SUB_KEY).status;
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot create the key '%s'", t.Path(), status);
        sim.AllowCreatingBelow(t, m);
      }
    }
    sim.Create(t);
  }
}

namespace {

// A refusal while writing: what and where, for the message.
using WriteFailure = Fault;

// Sets one value as the file gives it, type and bytes exactly.
LONG SetRaw(HKEY key, const std::wstring& name, const regfile::Value& v, std::vector<BYTE>& buffer) {
  // For string types the registry reads one unit past the data and, finding a NUL there,
  // stores it too ("the caller forgot the terminator"). A unit that is not NUL after the
  // data keeps it exactly as the file gives it, terminator or not.
  buffer.assign(v.data.begin(), v.data.end());
  buffer.insert(buffer.end(), {0xFF, 0xFF});
  return RegSetValueExW(key, name.c_str(), 0, v.type, buffer.data(), DWORD(v.data.size()));
}

// Applies one key of the file; counts what it did.
std::optional<WriteFailure> Write(const Target& t, ListKeys& lists, ImportCounts& done, std::vector<BYTE>& buffer) {
  const std::size_t n = t.Depth();
  if (t.key->deleted) {
    const OpenedKey parent = lists.Open(t, n - 1, false, 0);
    if (parent.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    TreeStatus removed{parent.status, t.Path()};
    if (parent) removed = DeleteKeyTree(parent.key.get(), t.Last(), t.Path());
    if (removed.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (!removed)
      return WriteFailure("Failed to delete the key '%s'", removed.failedPath, removed.status, t.key->line);
    ++done.deletedKeys;
    return std::nullopt;
  }
  // A key with nothing to write needs no rights on it when it exists (the check asked none).
  if (t.key->values.empty() && lists.Open(t, n, false, 0)) return std::nullopt;
  const OpenedKey opened = lists.Open(t, n, true, t.key->values.empty() ? KEY_QUERY_VALUE : KEY_SET_VALUE);
  if (!opened) return WriteFailure("Failed to create the key '%s'", t.Path(), opened.status, t.key->line);
  ++done.keys;
  for (const regfile::Value& v : t.key->values) {
    const std::wstring name = W(v.name);
    if (v.deleted) {
      const LONG status = RegDeleteValueW(opened.key.get(), name.c_str());
      if (status == ERROR_SUCCESS) ++done.deletedValues;
      else if (status != ERROR_FILE_NOT_FOUND)
        return WriteFailure("Failed to delete the value '%s'", name, status, v.line);
      continue;
    }
    if (const LONG status = SetRaw(opened.key.get(), name, v, buffer); status != ERROR_SUCCESS)
      return WriteFailure("Failed to set data for '%s'", name, status, v.line);
    ++done.values;
  }
  return std::nullopt;
}

bool SameKeys(const std::vector<regfile::Key>& a, const std::vector<regfile::Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameName(a[i].path, b[i].path) || a[i].values.size() != b[i].values.size()) return false;
    for (std::size_t j = 0; j < a[i].values.size(); ++j) {
      const regfile::Value &x = a[i].values[j], &y = b[i].values[j];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

// The command (or App Paths' values) as it is now, in the terms of its state before.
std::vector<regfile::Key> ReadNow(const CommandState& st, HKEY root) {
  std::vector<regfile::Key> now;
  const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
  if (!list) return now;
  if (st.keyName.empty()) {
    regfile::Key k{st.keys.front().path, false, {}, 0};
    ReadValues(list.key.get(), k, W(k.path));
    now.push_back(std::move(k));
    return now;
  }
  const OpenedKey key = OpenSubkey(list.key.get(), st.keyName, KEY_READ);
  if (key) ReadTree(key.key.get(), ListPathOf(st.scope) + L'\\' + st.keyName, now, nullptr);
  else if (key.status != ERROR_FILE_NOT_FOUND) throw ERegistryException("unreadable", {}, key.status);
  return now;
}

// Puts one command back as it was; false when the registry refuses.
bool PutBack(const CommandState& st, const Roots& roots) {
  try {
    const HKEY root = roots.Of(st.scope);
    std::vector<regfile::Key> now = ReadNow(st, root);
    if (st.existed ? SameKeys(now, st.keys) : now.empty()) return true;
    std::vector<BYTE> buffer;
    if (st.keyName.empty()) {
      // App Paths' own values: those it did not have go, the others are set as they were.
      const OpenedKey list = OpenKey(root, ListNames(), KEY_SET_VALUE | KEY_QUERY_VALUE);
      if (!list) return false;
      for (const regfile::Value& v : now.front().values)
        if (std::none_of(st.keys.front().values.begin(), st.keys.front().values.end(),
                         [&](const regfile::Value& w) { return SameName(w.name, v.name); }) &&
            RegDeleteValueW(list.key.get(), W(v.name).c_str()) != ERROR_SUCCESS)
          return false;
      for (const regfile::Value& v : st.keys.front().values)
        if (SetRaw(list.key.get(), W(v.name), v, buffer) != ERROR_SUCCESS) return false;
      return true;
    }
    const OpenedKey list = OpenKey(root, ListNames(), KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS);
    if (!list) return false;
    if (!now.empty() && !DeleteKeyTree(list.key.get(), st.keyName, st.keyName)) return false;
    ListKeys lists;
    ImportCounts ignored;
    for (const regfile::Key& k : st.keys)
      if (Write(Resolve(k, roots), lists, ignored, buffer)) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

ImportCounts Apply(const Plan& plan) {
  // A plan made for writing checked every one of its writes already: each is resolved as
  // it is written, and none is held longer.
  std::vector<Target> targets;
  if (!plan.rightsChecked) {
    targets.reserve(plan.writes.size());
    for (const auto& k : plan.writes) targets.push_back(Resolve(k, plan.roots));
    CheckRights(targets);
  }

  ImportCounts done;
  std::vector<BYTE> buffer;
  ListKeys lists;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const Target target = plan.rightsChecked ? Resolve(plan.writes[i], plan.roots) : std::move(targets[i]);
    const std::size_t deletedBefore = done.deletedKeys;
    const std::optional<WriteFailure> failed = Write(target, lists, done, buffer);
    if (i >= plan.pruneFrom && done.deletedKeys > deletedBefore) {
      --done.deletedKeys;
      ++done.pruned;
    }
    if (!failed) continue;
    // Everything the plan touched is put back as it was; what cannot be is named.
    Fault fault = *failed;
    for (const CommandState& st : plan.before)
      if (!PutBack(st, plan.roots))
        fault.leftChanged.push_back(st.keyName.empty() ? W(st.keys.front().path) : ListPathOf(st.scope) + L'\\' + st.keyName);
    fault.outcome = fault.leftChanged.empty() ? Outcome::NothingChanged : Outcome::PartlyApplied;
    throw ERegistryException(std::move(fault));
  }
  return done;
}

ImportCounts ImportTree(const std::vector<regfile::Key>& keys, const Roots& roots, bool prune) {
  return Apply(PlanImport(keys, roots, prune));
}

}  // namespace store
