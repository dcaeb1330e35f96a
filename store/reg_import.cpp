// Import: the checks before the first write, the writes, and putting back on a late refusal.
#include "store/reg_tree.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "store/reg_key_cache.h"
#include "store/reg_read.h"
#include "store/reg_target.h"
#include "text/case_blind.h"

namespace store {

using namespace tree;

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
// leaf: a key the plan read with nothing below it, through a handle that could delete it;
// deletable: that handle, where the plan kept it.
std::optional<WriteFailure> Write(const Target& t, ListKeys& lists, ImportCounts& done, std::vector<BYTE>& buffer,
                                  bool leaf = false, HKEY deletable = nullptr) {
  const std::size_t n = t.Depth();
  if (t.key->deleted) {
    // One call through the kept handle: it deletes the key the plan read and saved. One that
    // another program deleted since is gone (Wine says so with success), and one it made again
    // under the name is its own. A refusal (a subkey gained since) is left to the deletion by
    // name, as without a handle.
    if (deletable) {
      const LONG status = regkey::DeleteOpenedKey(deletable);
      if (status == ERROR_KEY_DELETED) return std::nullopt;
      if (status == ERROR_SUCCESS) {
        ++done.deletedKeys;
        return std::nullopt;
      }
    }
    regkey::Opened holder;
    HKEY parent = nullptr;
    const LONG status = lists.Parent(t, holder, parent);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    regkey::TreeStatus removed{status, t.Path()};
    // A leaf goes in one call from the handle kept open; should it have gained a subkey
    // since, the registry refuses, and the tree is deleted as any other.
    if (status == ERROR_SUCCESS && leaf) removed.status = RegDeleteKeyW(parent, t.Last().c_str());
    if (status == ERROR_SUCCESS && (!leaf || (removed.status != ERROR_SUCCESS && removed.status != ERROR_FILE_NOT_FOUND)))
      removed = regkey::DeleteTree(parent, t.Last(), t.Path());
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



// A late refusal's putting back: each write undone, last first, where the registry still
// holds what it wrote; what another writer changed since is named and left alone.
class PutBack {
public:
  PutBack(const Plan& plan, Fault& fault) : plan_(plan), fault_(fault) {
    for (const CommandState& st : plan.before)
      for (std::size_t i = 0; i < st.keys.size(); ++i) before_.emplace(text::UpperCaseBlind(W(st.keys[i].path)), Where{&st, i});
  }

  void Undo(const regfile::Key& w) {
    std::optional<Fault> refused;
    try {
      refused = w.deleted ? UndoDeletion(w) : UndoWrite(w);
    } catch (const ERegistryException& e) {
      refused = e.Fault();
    } catch (const std::bad_alloc&) {
      refused = Fault("Out of memory putting back '%s'", W(w.path));
    }
    if (!refused) return;
    // The first refusal says why; the keys left changed are all named.
    if (!fault_.putBackRefused) fault_.putBackRefused = std::make_shared<const Fault>(std::move(*refused));
    fault_.leftChanged.push_back(W(w.path));
  }

private:
  struct Where {
    const CommandState* st;
    std::size_t index;  // into st->keys
  };

  const regfile::Key* Before(const std::u16string& path) const {
    const auto it = before_.find(text::UpperCaseBlind(W(path)));
    return it == before_.end() ? nullptr : &it->second.st->keys[it->second.index];
  }
  void ChangedSince(const regfile::Key& k, const std::u16string* value = nullptr) {
    std::wstring what = L"'" + W(k.path) + L"'";
    if (value) what += value->empty() ? std::wstring(L" @") : L" \"" + W(*value) + L"\"";
    fault_.changedSince.push_back(std::move(what));
  }

  // A key the import wrote values to (or created): each value back where it holds what the
  // import wrote; a key it created goes when nothing else is in it. Refused: why.
  std::optional<Fault> UndoWrite(const regfile::Key& w) {
    const Target t = Resolve(w, plan_.roots);
    const regfile::Key* was = Before(w.path);
    const regkey::Opened key = OpenFromRoot(t, t.Depth(), false, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS);
    if (key.status == ERROR_FILE_NOT_FOUND) {
      if (was) ChangedSince(w);  // deleted since; the import never deletes what it writes to
      return std::nullopt;
    }
    if (!key) return Fault("Failed to open the key '%s'", W(w.path), key.status);
    regfile::Key now;
    ReadValues(key.key.get(), now, W(w.path));
    std::vector<BYTE> buffer;
    bool named = false;
    for (const regfile::Value& v : w.values) {
      const regfile::Value* n = FindValue(now.values, v.name);
      const regfile::Value* b = was ? FindValue(was->values, v.name) : nullptr;
      if (SameValue(n, b)) continue;
      if (!SameValue(n, v.deleted ? nullptr : &v)) {
        ChangedSince(w, &v.name);
        named = true;
        continue;
      }
      const LONG status = b ? SetRaw(key.key.get(), W(b->name), *b, buffer) : RegDeleteValueW(key.key.get(), W(v.name).c_str());
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return Fault(b ? "Failed to set data for '%s'" : "Failed to delete the value '%s'", W(v.name), status);
    }
    if (was || t.below.empty()) return std::nullopt;  // App Paths itself stays
    // Created by the import: the keys below that it made went first (they came later).
    DWORD subkeys = 0, values = 0;
    if (const LONG status = RegQueryInfoKeyW(key.key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                             &values, nullptr, nullptr, nullptr, nullptr);
        status != ERROR_SUCCESS)
      return Fault("Failed to read the key '%s'", W(w.path), status);
    if (subkeys || values) {
      if (!named) ChangedSince(w);
      return std::nullopt;
    }
    const regkey::Opened parent = OpenFromRoot(t, t.Depth() - 1, false, 0);
    if (!parent) return Fault("Failed to delete the key '%s'", W(w.path), parent.status);
    const LONG status = RegDeleteKeyW(parent.key.get(), t.Last().c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return Fault("Failed to delete the key '%s'", W(w.path), status);
  }

  // A key the import deleted (with all below it): made again as it was, where it is still
  // gone or holds only what it held before (a deletion that stopped half way).
  std::optional<Fault> UndoDeletion(const regfile::Key& w) {
    const auto it = before_.find(text::UpperCaseBlind(W(w.path)));
    if (it == before_.end()) return std::nullopt;  // nothing was there to delete
    const std::vector<regfile::Key>& keys = it->second.st->keys;
    const std::u16string& top = keys[it->second.index].path;
    std::size_t end = it->second.index + 1;
    while (end < keys.size() && keys[end].path.size() > top.size() && keys[end].path[top.size()] == u'\\' &&
           text::SameCaseBlind(std::u16string_view(keys[end].path).substr(0, top.size()), top))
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
          same = SameValue(&k.values[i], FindValue(b->values, k.values[i].name));
        if (!same) {
          ChangedSince(w);
          return std::nullopt;
        }
      }
    } else if (key.status != ERROR_FILE_NOT_FOUND) {
      return Fault("Failed to read the key '%s'", W(w.path), key.status);
    }
    ListKeys lists;
    ImportCounts ignored;
    std::vector<BYTE> buffer;
    for (std::size_t i = it->second.index; i < end; ++i)
      if (std::optional<Fault> refused = Write(Resolve(keys[i], plan_.roots), lists, ignored, buffer)) {
        refused->line = 0;  // a line of the state before, not of the file
        return refused;
      }
    return std::nullopt;
  }

  const Plan& plan_;
  Fault& fault_;
  std::unordered_map<std::wstring, Where> before_;  // every key of the state before, by upper-case path
};

}  // namespace

ImportCounts Apply(const Plan& plan) {
  // Only a plan made for writing checked the rights its writes need, before the first.
  if (!plan.rightsChecked) throw std::invalid_argument("store::Apply: the plan was not made for writing");

  ImportCounts done;
  std::vector<BYTE> buffer;
  ListKeys lists;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const std::size_t deletedBefore = done.deletedKeys;
    std::optional<WriteFailure> failed;
    try {
      const bool leaf = i < plan.leafDeletions.size() && plan.leafDeletions[i];
      const HKEY opened = leaf && i < plan.deletionKeys.size() ? plan.deletionKeys[i].get() : nullptr;
      failed = Write(Resolve(plan.writes[i], plan.roots), lists, done, buffer, leaf, opened);
    } catch (const std::bad_alloc&) {
      // Memory that runs out half way is a late refusal too: what was written goes back.
      failed = WriteFailure("out of memory", {}, ERROR_SUCCESS, plan.writes[i].line);
    }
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
