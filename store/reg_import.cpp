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
void tree::CheckRights(const std::vector<Target>& targets, const KnownExists& known, const KnownDeletable& deletable) {
  Simulation sim(known);
  ListKeys& lists = sim.Lists();
  for (const Target& t : targets) {
    const std::size_t n = t.Depth();
    if (t.key->deleted) {
      if (sim.ReallyExists(t, n) && !(deletable && deletable(t))) {
        regkey::Opened holder;
        HKEY parent = nullptr;
        const LONG status = lists.Parent(t, holder, parent);
        regkey::TreeStatus check{status, t.Path()};
        if (status == ERROR_SUCCESS) check = regkey::CheckTreeDeletable(parent, t.Last(), t.Path());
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
    regkey::Opened holder;
    HKEY parent = nullptr;
    const LONG status = lists.Parent(t, holder, parent);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    regkey::TreeStatus removed{status, t.Path()};
    if (status == ERROR_SUCCESS) removed = regkey::DeleteTree(parent, t.Last(), t.Path());
    if (removed.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (!removed)
      return WriteFailure("Failed to delete the key '%s'", removed.failedPath, removed.status, t.key->line);
    ++done.deletedKeys;
    return std::nullopt;
  }
  // A key with nothing to write needs no rights on it when it exists (the check asked none).
  if (t.key->values.empty() && lists.Open(t, n, false, 0)) return std::nullopt;
  const regkey::Opened opened = lists.Open(t, n, true, t.key->values.empty() ? KEY_QUERY_VALUE : KEY_SET_VALUE);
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

bool SameValue(const regfile::Value* a, const regfile::Value* b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

const regfile::Value* Named(const std::vector<regfile::Value>& values, std::u16string_view name) {
  for (const regfile::Value& v : values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// A late refusal's putting back: each write undone, last first, where the registry still
// holds what it wrote; what another writer changed since is named and left alone.
class PutBack {
public:
  PutBack(const Plan& plan, Fault& fault) : plan_(plan), fault_(fault) {
    for (const CommandState& st : plan.before)
      for (std::size_t i = 0; i < st.keys.size(); ++i) before_.emplace(Upper(W(st.keys[i].path)), Where{&st, i});
  }

  void Undo(const regfile::Key& w) {
    try {
      if (w.deleted ? UndoDeletion(w) : UndoWrite(w)) return;
    } catch (const std::exception&) {
    }
    fault_.leftChanged.push_back(W(w.path));
  }

private:
  struct Where {
    const CommandState* st;
    std::size_t index;  // into st->keys
  };

  const regfile::Key* Before(const std::u16string& path) const {
    const auto it = before_.find(Upper(W(path)));
    return it == before_.end() ? nullptr : &it->second.st->keys[it->second.index];
  }
  void ChangedSince(const regfile::Key& k, const std::u16string* value = nullptr) {
    std::wstring what = L"'" + W(k.path) + L"'";
    if (value) what += value->empty() ? std::wstring(L" @") : L" \"" + W(*value) + L"\"";
    fault_.changedSince.push_back(std::move(what));
  }

  // A key the import wrote values to (or created): each value back where it holds what the
  // import wrote; a key it created goes when nothing else is in it. False: refused.
  bool UndoWrite(const regfile::Key& w) {
    const Target t = Resolve(w, plan_.roots);
    const regfile::Key* was = Before(w.path);
    const regkey::Opened key = OpenFromRoot(t, t.Depth(), false, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS);
    if (key.status == ERROR_FILE_NOT_FOUND) {
      if (was) ChangedSince(w);  // deleted since; the import never deletes what it writes to
      return true;
    }
    if (!key) return false;
    regfile::Key now;
    ReadValues(key.key.get(), now, W(w.path));
    std::vector<BYTE> buffer;
    bool named = false;
    for (const regfile::Value& v : w.values) {
      const regfile::Value* n = Named(now.values, v.name);
      const regfile::Value* b = was ? Named(was->values, v.name) : nullptr;
      if (SameValue(n, b)) continue;
      if (!SameValue(n, v.deleted ? nullptr : &v)) {
        ChangedSince(w, &v.name);
        named = true;
        continue;
      }
      const LONG status = b ? SetRaw(key.key.get(), W(b->name), *b, buffer) : RegDeleteValueW(key.key.get(), W(v.name).c_str());
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
    }
    if (was || t.below.empty()) return true;  // App Paths itself stays
    // Created by the import: the keys below that it made went first (they came later).
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key.key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    if (subkeys || values) {
      if (!named) ChangedSince(w);
      return true;
    }
    const regkey::Opened parent = OpenFromRoot(t, t.Depth() - 1, false, 0);
    if (!parent) return false;
    const LONG status = RegDeleteKeyW(parent.key.get(), t.Last().c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }

  // A key the import deleted (with all below it): made again as it was, where it is still
  // gone or holds only what it held before (a deletion that stopped half way).
  bool UndoDeletion(const regfile::Key& w) {
    const auto it = before_.find(Upper(W(w.path)));
    if (it == before_.end()) return true;  // nothing was there to delete
    const std::vector<regfile::Key>& keys = it->second.st->keys;
    const std::u16string& top = keys[it->second.index].path;
    std::size_t end = it->second.index + 1;
    while (end < keys.size() && keys[end].path.size() > top.size() && keys[end].path[top.size()] == u'\\' &&
           SameName(std::u16string_view(keys[end].path).substr(0, top.size()), top))
      ++end;
    const Target t = Resolve(w, plan_.roots);
    const regkey::Opened key = OpenFromRoot(t, t.Depth(), false, KEY_READ);
    if (key) {
      std::vector<regfile::Key> now;
      ReadTree(key.key.get(), W(top), now, nullptr);
      for (const regfile::Key& k : now) {
        const regfile::Key* b = Before(k.path);
        bool same = b && b->values.size() == k.values.size();
        for (std::size_t i = 0; same && i < k.values.size(); ++i)
          same = SameValue(&k.values[i], Named(b->values, k.values[i].name));
        if (!same) {
          ChangedSince(w);
          return true;
        }
      }
    } else if (key.status != ERROR_FILE_NOT_FOUND) {
      return false;
    }
    ListKeys lists;
    ImportCounts ignored;
    std::vector<BYTE> buffer;
    for (std::size_t i = it->second.index; i < end; ++i)
      if (Write(Resolve(keys[i], plan_.roots), lists, ignored, buffer)) return false;
    return true;
  }

  const Plan& plan_;
  Fault& fault_;
  std::unordered_map<std::wstring, Where> before_;  // every key of the state before, by upper-case path
};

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
    // What this import wrote is put back, last first (the one that failed may be half done);
    // what cannot be is named.
    Fault fault = *failed;
    {
      PutBack back(plan, fault);
      for (std::size_t j = i + 1; j-- > 0;) back.Undo(plan.writes[j]);
    }
    fault.outcome = fault.leftChanged.empty() ? Outcome::NothingChanged : Outcome::PartlyApplied;
    throw ERegistryException(std::move(fault));
  }
  return done;
}

ImportCounts ImportTree(const std::vector<regfile::Key>& keys, const Roots& roots, bool prune) {
  return Apply(PlanImport(keys, roots, prune));
}

}  // namespace store
