// The registry after applying a file, modelled once: every command the file touches read
// as it is and the file applied to a copy of it in memory. The diff, --prune, the rights
// check and the state that the undo file and a roll-back put back are all read from it.
#include "store/reg_model.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/reg_key_cache.h"
#include "store/reg_read.h"
#include "text/case_blind.h"

namespace store::tree {

namespace {

constexpr std::size_t kListDepth = [] {
  std::size_t n = 1;
  for (const wchar_t* p = kListPath; *p; ++p) n += *p == L'\\';
  return n;
}();

[[noreturn]] void RefuseBeforeWriting(const Target& t, const char* what, const std::wstring& path, LONG status) {
  throw ERegistryException(Fault(what, path, status, t.key->line, Outcome::NothingWritten));
}

// A key in memory: its name, its values in the registry's order, its subkeys.
struct Node {
  std::u16string name;
  std::vector<regfile::Value> values;
  std::vector<Node> children;
  std::size_t line = 0;  // the file's last line that writes this key
  bool creatable = false;  // asked for creating subkeys already (a key of the state before)
  const Node* Child(std::u16string_view n) const {
    for (const Node& c : children)
      if (text::SameCaseBlind(c.name, n)) return &c;
    return nullptr;
  }
  Node* Child(std::u16string_view n) { return const_cast<Node*>(std::as_const(*this).Child(n)); }
};

Node FromKeys(const std::vector<regfile::Key>& keys, std::size_t& i, std::size_t pathLength, std::u16string name) {
  Node node{std::move(name), keys[i].values, {}};
  const std::u16string& path = keys[i].path;
  ++i;
  // The keys below this one follow it, each path this one's and more.
  while (i < keys.size() && keys[i].path.size() > pathLength + 1 && keys[i].path.starts_with(path) &&
         keys[i].path[pathLength] == u'\\') {
    const std::u16string& child = keys[i].path;
    node.children.push_back(FromKeys(keys, i, child.size(), child.substr(pathLength + 1)));
  }
  return node;
}

// Moves the tree into keys (the plan's models are done with by then).
void Flatten(Node&& node, const std::u16string& path, std::vector<regfile::Key>& out) {
  regfile::Key k;
  k.path = path;
  k.values = std::move(node.values);
  out.push_back(std::move(k));
  for (Node& c : node.children) Flatten(std::move(c), path + u'\\' + c.name, out);
  std::vector<Node>().swap(node.children);
}



void SetValues(std::vector<regfile::Value>& values, const std::vector<regfile::Value>& file) {
  for (const regfile::Value& v : file) {
    auto it = std::find_if(values.begin(), values.end(), [&](const regfile::Value& x) { return text::SameCaseBlind(x.name, v.name); });
    if (v.deleted) {
      if (it != values.end()) values.erase(it);
    } else if (it != values.end()) {
      it->type = v.type;  // the registry keeps the name as it stored it
      it->data = v.data;
      it->line = v.line;
    } else {
      values.push_back(v);
    }
  }
}

// line: the key's line in the file, which every change to its values names (a value keeps its own).
void DiffValues(const std::vector<regfile::Value>& before, const std::vector<regfile::Value>& after, Scope scope,
                const std::u16string& path, std::vector<Change>& out, std::size_t line = 0) {
  for (const regfile::Value& a : after) {
    const regfile::Value* b = FindValue(before, a.name);
    if (!b) out.push_back({Change::Op::AddValue, scope, path, a.name, std::nullopt, a, line});
    else if (!SameValue(b, &a)) out.push_back({Change::Op::ChangeValue, scope, path, b->name, *b, a, line});
  }
  for (const regfile::Value& b : before)
    if (!FindValue(after, b.name))
      out.push_back({Change::Op::RemoveValue, scope, path, b.name, b, std::nullopt, line});
}

// line: the command's last line in the file, for a change whose own line is gone (a removal).
void DiffNode(const Node* before, const Node* after, Scope scope, const std::u16string& path, std::vector<Change>& out,
              std::size_t line) {
  if (!before && !after) return;
  if (!after) {
    out.push_back({Change::Op::RemoveKey, scope, path, {}, std::nullopt, std::nullopt, line});
    return;
  }
  const std::size_t here = after->line ? after->line : line;
  if (!before) out.push_back({Change::Op::AddKey, scope, path, {}, std::nullopt, std::nullopt, here});
  DiffValues(before ? before->values : std::vector<regfile::Value>{}, after->values, scope, path, out, here);
  for (const Node& a : after->children) {
    const Node* b = before ? before->Child(a.name) : nullptr;
    DiffNode(b, &a, scope, path + u'\\' + (b ? b->name : a.name), out, line);
  }
  if (before)
    for (const Node& b : before->children)
      if (!after->Child(b.name)) DiffNode(&b, nullptr, scope, path + u'\\' + b.name, out, line);
}

// One command as it was and as the file leaves it.
struct CommandModel {
  Scope scope;
  std::wstring name;  // as stored, or as the file first gave it
  std::unique_ptr<Node> before, after;
  // A new command that one key of the file gives whole (the usual one): its state after is
  // that key's values, read from the file (writes[fresh]) rather than copied into after.
  static constexpr std::size_t kModelled = std::size_t(-1);
  std::size_t fresh = kModelled;
  std::size_t line = 0;  // the file's last line that touches it
  bool deletable = false;  // read through a handle opened for deletion, with no keys below it
  win::UniqueHKey opened = {};  // that handle, kept while the file only deletes the command
};

// Values that make a new key's state as they stand: none deleted, no name twice.
bool AsTheyStand(const std::vector<regfile::Value>& values) {
  if (values.size() > 16) return false;  // not worth comparing every pair
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].deleted) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (text::SameCaseBlind(values[i].name, values[j].name)) return false;
  }
  return true;
}

// A scope's App Paths: its commands by upper-case name (read once), its own values.
struct ScopeModel {
  bool inFile = false, loaded = false;
  regkey::Opened list;
  std::unordered_map<std::wstring, std::wstring> stored;  // upper case -> as stored
  // Upper case -> index into the commands touched, or kNamed: named by the file, untouched.
  static constexpr std::size_t kNamed = std::size_t(-1);
  std::unordered_map<std::wstring, std::size_t> commands;
  std::optional<std::vector<regfile::Value>> listBefore, listAfter;
  std::size_t line = 0;  // the file's last line that writes App Paths itself
};

// The writes that make changes[first, end): one key a run of changes to it, in their order.
void WritesOf(const std::vector<Change>& changes, std::size_t first, std::vector<regfile::Key>& out) {
  for (std::size_t i = first; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (c.op == Change::Op::RemoveKey) {
      out.push_back(regfile::Key{c.key, true, {}, c.line});
      continue;
    }
    if (c.op == Change::Op::AddKey || i == first || out.back().deleted || out.back().path != c.key)
      out.push_back(regfile::Key{c.key, false, {}, c.line});
    if (c.op == Change::Op::AddKey) continue;
    if (c.op == Change::Op::RemoveValue) out.back().values.push_back(regfile::Value{c.value, true, 0, {}, c.line});
    else out.back().values.push_back(*c.after);
  }
}

class Model {
public:
  // writes: the plan's. The file touches at most one command a key: reserved, none is moved.
  Model(const Roots& roots, const std::vector<regfile::Key>& writes, bool forWriting)
      : roots_(roots), writes_(writes), forWriting_(forWriting) {
    commands_.reserve(writes.size());
  }

  ScopeModel& Load(Scope s) {
    ScopeModel& m = scopes_[int(s)];
    if (m.loaded) return m;
    m.loaded = true;
    m.list = regkey::Open(roots_.Of(s), ListNames(), KEY_READ);
    if (m.list.status == ERROR_FILE_NOT_FOUND) return m;
    if (!m.list) throw ERegistryException("Failed to read the key '%s'", ListPathOf(s), m.list.status);
    std::vector<std::wstring> names;
    if (const LONG status = regkey::SubkeyNames(m.list.key.get(), names); status != ERROR_SUCCESS)
      throw ERegistryException("Failed to list the subkeys of '%s'", ListPathOf(s), status);
    m.stored.reserve(names.size());
    for (auto& n : names) {
      std::wstring upper = text::UpperCaseBlind(n);
      m.stored.emplace(std::move(upper), std::move(n));
    }
    return m;
  }

  CommandModel& Touch(Scope s, std::wstring_view name) { return Touch(s, name, text::UpperCaseBlind(name)); }
  CommandModel& Touch(Scope s, std::wstring_view name, const std::wstring& upper) {
    ScopeModel& m = Load(s);
    const auto entry = m.commands.try_emplace(upper, ScopeModel::kNamed).first;
    if (entry->second != ScopeModel::kNamed) return commands_[entry->second];
    CommandModel& c = commands_.emplace_back(CommandModel{s, std::wstring(name), nullptr, nullptr});
    entry->second = commands_.size() - 1;
    if (const auto it = m.stored.find(upper); it != m.stored.end()) {
      c.name = it->second;
      const std::wstring path = ListPathOf(s) + L'\\' + it->second;
      // For writing, opened for deletion too where that is allowed: a command the file
      // removes then needs no second look before it goes.
      regkey::Opened key = regkey::OpenSubkey(m.list.key.get(), it->second, forWriting_ ? KEY_READ | DELETE : KEY_READ);
      const bool forDeletion = forWriting_ && key;
      if (forWriting_ && key.status == ERROR_ACCESS_DENIED) key = regkey::OpenSubkey(m.list.key.get(), it->second, KEY_READ);
      if (key) {
        std::vector<regfile::Key> keys;
        ReadTree(key.key.get(), path, keys, nullptr);
        c.deletable = forDeletion && keys.size() == 1;
        if (c.deletable) c.opened = std::move(key.key);
        std::size_t i = 0;
        c.before = std::make_unique<Node>(FromKeys(keys, i, keys.front().path.size(), U(c.name)));
      } else if (key.status != ERROR_FILE_NOT_FOUND) {
        throw ERegistryException("Failed to read the key '%s'", path, key.status);
      }
    }
    if (c.before) c.after = std::make_unique<Node>(*c.before);
    return c;
  }

  bool Touched(Scope s, const std::wstring& upper) {
    const ScopeModel& m = Load(s);
    const auto it = m.commands.find(upper);
    return it != m.commands.end() && it->second != ScopeModel::kNamed;
  }

  std::vector<regfile::Value>& ListValues(Scope s) {
    ScopeModel& m = Load(s);
    if (!m.listBefore) {
      regfile::Key k;
      if (m.list) ReadValues(m.list.key.get(), k, ListPathOf(s));
      m.listBefore = std::move(k.values);
      m.listAfter = m.listBefore;
    }
    return *m.listAfter;
  }

  // Models one key of the file: the registry after it and every line before.
  void Take(const Target& t) {
    const std::size_t depth = t.below.size();
    scopes_[int(t.scope)].inFile = true;
    if (depth == 0) {
      SetValues(ListValues(t.scope), t.key->values);
      scopes_[int(t.scope)].line = t.key->line;
      Load(t.scope);
      return;
    }
    const std::wstring& commandName = t.below.front();
    const std::wstring& upper = t.command;
    // Named by the file, so never pruned, even by a line that changes nothing.
    scopes_[int(t.scope)].commands.try_emplace(upper, ScopeModel::kNamed);
    // A key with nothing to write that exists changes nothing (and may refuse reading).
    if (!t.key->deleted && t.key->values.empty() && !Touched(t.scope, upper) &&
        OpenFromRoot(t, t.Depth(), false, 0))
      return;
    CommandModel& c = Touch(t.scope, commandName, upper);
    c.line = t.key->line;
    if (t.key->deleted && depth == 1) {
      c.fresh = CommandModel::kModelled;
      c.after.reset();
      return;
    }
    c.opened.reset();  // written to, so not deleted in one call
    if (depth == 1 && !t.key->deleted && !c.before && !c.after && c.fresh == CommandModel::kModelled &&
        AsTheyStand(t.key->values)) {
      c.fresh = std::size_t(t.key - writes_.data());
      return;
    }
    if (c.fresh != CommandModel::kModelled) {
      // Another line of the file changes it: from here on it is modelled.
      c.after = std::make_unique<Node>(Node{U(c.name), {}, {}, writes_[c.fresh].line});
      SetValues(c.after->values, writes_[c.fresh].values);
      c.fresh = CommandModel::kModelled;
    }
    if (t.key->deleted) {
      Node* node = c.after.get();
      for (std::size_t i = 1; node && i + 1 < t.below.size(); ++i) node = node->Child(U(t.below[i]));
      if (!node) return;
      const std::u16string last = U(t.below.back());
      std::erase_if(node->children, [&](const Node& n) { return text::SameCaseBlind(n.name, last); });
      return;
    }
    if (!c.after) c.after = std::make_unique<Node>(Node{U(commandName), {}, {}, t.key->line});
    Node* node = c.after.get();
    for (std::size_t i = 1; i < t.below.size(); ++i) {
      const std::u16string name = U(t.below[i]);
      Node* child = node->Child(name);
      if (!child) child = &node->children.emplace_back(Node{name, {}, {}, t.key->line});
      node = child;
    }
    node->line = t.key->line;
    SetValues(node->values, t.key->values);
  }

  // The commands of each named scope that the file does not name, removed.
  void Prune(Plan& plan) {
    firstPruned_ = commands_.size();
    for (const Scope s : {Scope::Machine, Scope::User}) {
      ScopeModel& m = scopes_[int(s)];
      if (!m.inFile) continue;
      std::vector<std::wstring> unnamed;
      for (const auto& [upper, name] : m.stored)
        if (!m.commands.count(upper)) unnamed.push_back(name);
      std::sort(unnamed.begin(), unnamed.end());
      for (const std::wstring& name : unnamed) {
        Touch(s, name).after.reset();
        regfile::Key k;
        k.path = U(ListPathOf(s) + L'\\' + name);
        k.deleted = true;
        plan.writes.push_back(std::move(k));
      }
    }
  }

  // The changes; made for writing, also the writes that make them (replacing the file's).
  void Finish(Plan& plan, bool forWriting) {
    std::vector<regfile::Key> minimal;
    std::size_t written = 0;  // minimal[0, written): checked
    for (const Scope s : {Scope::Machine, Scope::User}) {
      ScopeModel& m = scopes_[int(s)];
      if (!m.listBefore) continue;
      const std::u16string path = U(ListPathOf(s));
      const std::size_t first = plan.changes.size();
      if (!m.list) plan.changes.push_back({Change::Op::AddKey, s, path, {}, std::nullopt, std::nullopt, m.line});
      DiffValues(*m.listBefore, *m.listAfter, s, path, plan.changes, m.line);
      if (forWriting) {
        WritesOf(plan.changes, first, minimal);
        CheckRights(minimal, written, nullptr);
        written = minimal.size();
      }
      CommandState st{s, L"", bool(m.list), {}};
      st.keys.push_back(regfile::Key{path, false, *m.listBefore, 0});
      st.changed = plan.changes.size() > first;
      plan.before.push_back(std::move(st));
    }
    const std::u16string lists[2] = {U(ListPathOf(Scope::Machine)), U(ListPathOf(Scope::User))};
    plan.before.reserve(plan.before.size() + commands_.size());
    std::size_t freshChanges = 0;  // a new command's key and values: known before they are listed
    for (const CommandModel& c : commands_)
      if (c.fresh != CommandModel::kModelled) freshChanges += 1 + writes_[c.fresh].values.size();
    if (!forWriting) plan.changes.reserve(plan.changes.size() + freshChanges);
    if (forWriting) plan.pruneFrom = std::size_t(-1);
    for (std::size_t ci = 0; ci < commands_.size(); ++ci) {
      CommandModel& c = commands_[ci];
      if (forWriting && ci == firstPruned_) plan.pruneFrom = minimal.size();
      std::u16string path = lists[int(c.scope)] + u'\\' + U(c.name);
      const std::size_t first = plan.changes.size();
      bool changed = false;
      if (c.fresh != CommandModel::kModelled && forWriting) {
        // The file's key is the whole of a new command's write; its changes are not listed.
        minimal.push_back(std::move(plan.writes[c.fresh]));
        changed = true;
      } else if (c.fresh != CommandModel::kModelled) {
        // A new command has no state before to flatten: its last change takes the path.
        const std::vector<regfile::Value>& values = writes_[c.fresh].values;
        const std::size_t line = writes_[c.fresh].line;
        plan.changes.push_back({Change::Op::AddKey, c.scope, values.empty() ? std::move(path) : path, {},
                                std::nullopt, std::nullopt, line});
        for (std::size_t i = 0; i < values.size(); ++i) {
          regfile::Value after = values[i];
          plan.changes.push_back({Change::Op::AddValue, c.scope, i + 1 == values.size() ? std::move(path) : path,
                                  after.name, std::nullopt, std::move(after), line});
        }
      } else {
        DiffNode(c.before.get(), c.after.get(), c.scope, path, plan.changes, c.line);
        if (forWriting) WritesOf(plan.changes, first, minimal);
        c.after.reset();
      }
      if (forWriting) {
        // Asked while the state before is still a tree to walk.
        CheckRights(minimal, written, &c);
        // Its one write deletes it, and it has nothing below: one call deletes it.
        if (c.deletable && minimal.size() == written + 1 && minimal.back().deleted) {
          plan.leafDeletions.resize(minimal.size());
          plan.leafDeletions.back() = true;
          // Through the handle that read it: no open, delete and close by its name later.
          if (c.opened) {
            plan.deletionKeys.resize(minimal.size());
            plan.deletionKeys.back() = std::move(c.opened);
          }
        }
        c.opened.reset();
        written = minimal.size();
      }
      CommandState st{c.scope, {}, bool(c.before), {}};
      if (c.before) Flatten(std::move(*c.before), lists[int(c.scope)] + u'\\' + U(c.name), st.keys);
      c.before.reset();
      st.keyName = std::move(c.name);
      st.changed = changed || plan.changes.size() > first;
      plan.before.push_back(std::move(st));
    }
    if (!forWriting) return;
    if (plan.pruneFrom == std::size_t(-1)) plan.pruneFrom = minimal.size();
    plan.writes = std::move(minimal);
  }

private:
  // The rights each of writes[from, end) needs, asked as the registry will be when the writes
  // before it are done; a refusal raises ERegistryException naming its line, "...; nothing was
  // written". The writes are the model's own: each key once, a new key after the one above
  // it. So a key exists then where it existed before (the model read it) or an earlier write
  // made it, and only the nearest key that existed before is asked for creating below it, once.
  void CheckRights(const std::vector<regfile::Key>& writes, std::size_t from, const CommandModel* c) {
    for (std::size_t i = from; i < writes.size(); ++i) {
      const Target t = Resolve(writes[i], roots_);
      const std::size_t n = t.Depth();
      Node* node = nullptr;
      if (t.key->deleted) {
        // Read through a handle opened for deletion, with nothing below it: no second look.
        if (c && c->deletable && t.below.size() == 1) continue;
        regkey::Opened holder;
        HKEY parent = nullptr;
        const LONG status = lists_.Parent(t, holder, parent);
        regkey::TreeStatus check{status, t.Path()};
        if (status == ERROR_SUCCESS) check = regkey::CheckTreeDeletable(parent, t.Last(), t.Path());
        if (!check && check.status != ERROR_FILE_NOT_FOUND)
          RefuseBeforeWriting(t, "Cannot delete the key '%s'", check.failedPath, check.status);
        continue;
      }
      if (ExistedBefore(t, n, c, node)) {
        if (!t.key->values.empty()) {
          const LONG status = lists_.Open(t, n, false, KEY_SET_VALUE).status;
          if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot write to the key '%s'", t.Path(), status);
        }
        continue;
      }
      std::size_t m = n - 1;
      while (m >= 1 && !ExistedBefore(t, m, c, node)) --m;
      // One parent takes many new keys (App Paths, all of a file's new commands): asked once.
      if (m >= 1 && !AskedToCreateBelow(t, m, node)) {
        const LONG status = lists_.Open(t, m, false, KEY_CREATE_SUB_KEY).status;
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot create the key '%s'", t.Path(), status);
      }
    }
  }

  // Whether names[0, k) of t existed before the file: below App Paths as the model read its
  // command (into node), App Paths as the plan listed it, the keys above it asked once.
  bool ExistedBefore(const Target& t, std::size_t k, const CommandModel* c, Node*& node) {
    const std::size_t list = ListNames().size();
    if (k > list) {
      node = c ? c->before.get() : nullptr;
      for (std::size_t i = 1; node && i < k - list; ++i) node = node->Child(U(t.below[i]));
      return node != nullptr;
    }
    const int s = int(t.scope);
    if (k == list) return bool(Load(t.scope).list);
    std::optional<bool>& known = above_[s][k];
    if (!known) {
      const LONG status = lists_.Open(t, k, false, KEY_QUERY_VALUE).status;
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_ACCESS_DENIED)
        throw ERegistryException(
            Fault("Failed to open the key '%s'", t.Path(), status, t.key->line, Outcome::NothingWritten));
      known = status != ERROR_FILE_NOT_FOUND;
    }
    return *known;
  }

  // Whether names[0, k) of t, a key of the state before, was asked for creating subkeys
  // already; it counts as asked from now on.
  bool AskedToCreateBelow(const Target& t, std::size_t k, Node* node) {
    bool& asked = k > ListNames().size() ? node->creatable : creatable_[int(t.scope)][k];
    return std::exchange(asked, true);
  }

  Roots roots_;
  const std::vector<regfile::Key>& writes_;  // the plan's: grows with pruned commands, so indexes, not pointers
  ScopeModel scopes_[2];
  std::vector<CommandModel> commands_;
  std::size_t firstPruned_ = std::size_t(-1);  // commands_ from here on: pruned
  bool forWriting_;
  // The rights check's: keys opened through App Paths, and the keys from the root to it.
  ListKeys lists_;
  std::optional<bool> above_[2][kListDepth];
  bool creatable_[2][kListDepth + 1] = {};
};

}  // namespace

void ModelImport(Plan& plan, bool prune, bool forWriting) {
  // Every key must lie inside App Paths before the registry is read at all.
  for (const regfile::Key& k : plan.writes) Resolve(k, plan.roots);
  Model model(plan.roots, plan.writes, forWriting);
  for (const regfile::Key& k : plan.writes) {
    const Target t = Resolve(k, plan.roots);
    try {
      model.Take(t);
    } catch (const ERegistryException& e) {
      // A command the line touches that cannot be read: the line says which.
      if (e.Fault().line) throw;
      Fault fault = e.Fault();
      fault.line = k.line;
      throw ERegistryException(std::move(fault));
    }
  }
  plan.pruneFrom = plan.writes.size();
  if (prune) model.Prune(plan);
  model.Finish(plan, forWriting);
  plan.rightsChecked = forWriting;
}

}  // namespace store::tree
